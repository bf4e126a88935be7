// A hit whose answers a test sets, for driving the recorder and the shading without a database.
#pragma once

#include <ostrel/database.h>

#include <QStringList>

// Answers the shading queries from the flag, channels and normal given at construction. The entry
// normal, the colour flag and the three channel getters also append their own names to one list,
// so a test can check which were asked for and in what order. The distances, points, exit normal
// and name are constants and leave no entry there.
struct StubHit : OSTREL::ConstDatabase::Hit {
    StubHit(bool coloured, double r, double g, double b, OSTREL::Vector3D n)
        : colour(coloured), red(r), green(g), blue(b), normal(n) {}

    OSTREL::Vector3D EntryNormal() const override {
        asked << "EntryNormal";
        return normal;
    }
    bool ColorAvailable() const override {
        asked << "ColorAvailable";
        return colour;
    }
    double RedValue() const override {
        asked << "RedValue";
        return red;
    }
    double GreenValue() const override {
        asked << "GreenValue";
        return green;
    }
    double BlueValue() const override {
        asked << "BlueValue";
        return blue;
    }
    double DistanceIn() const override { return 1.0; }
    double DistanceOut() const override { return 2.0; }
    OSTREL::Vector3D PointIn() const override { return {}; }
    OSTREL::Vector3D PointOut() const override { return {}; }
    OSTREL::Vector3D ExitNormal() const override { return {}; }
    const char* ObjectName() const override { return "stub"; }

    bool colour;
    double red, green, blue;
    OSTREL::Vector3D normal;
    // Mutable because the getters that append to it are const; repeated calls add repeated
    // entries.
    mutable QStringList asked;
};
