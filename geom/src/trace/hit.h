// The Hit handed to a HitCallback: one final interval of a shot, in world terms.
#pragma once

#include "program.h"

#include <ostrel/database.h>

namespace OSTREL::detail {

// Finds the exit of a hit on request: a nearest-hit shot knows its entry first, and most callers
// never ask for more.
class PendingExit {
public:
    // Sets the exit distance (in units of the caller's direction) and the unit world normal.
    virtual void find(double& tOut, Vec3& nOut) const = 0;

protected:
    ~PendingExit() = default;
};

class HitRecord final : public ConstDatabase::Hit {
public:
    // Everything a report knows up front, and what finds its exit when first asked for (it
    // must outlive the callback).
    HitRecord(Vec3 origin_, Vec3 dir_, double tIn_, Vec3 nIn_, const Leaf* owner_,
              const PendingExit& pendingExit)
        : origin(origin_), dir(dir_), tIn(tIn_), nIn(nIn_), owner(owner_), pending_(&pendingExit) {}

    Vec3 origin, dir;
    double tIn;
    Vec3 nIn; // unit, world
    const Leaf* owner;

    Vector3D EntryNormal() const override { return toVector(nIn); }
    bool ColorAvailable() const override { return owner->hasColor; }
    double RedValue() const override { return channel(0); }
    double GreenValue() const override { return channel(1); }
    double BlueValue() const override { return channel(2); }
    double DistanceIn() const override { return tIn; }
    double DistanceOut() const override { return exit().tOut_; }
    Vector3D PointIn() const override { return toVector(pointAt(tIn)); }
    Vector3D PointOut() const override { return toVector(pointAt(exit().tOut_)); }
    Vector3D ExitNormal() const override {
        const HitRecord& h = exit();
        return Vector3D(h.nOut_[0], h.nOut_[1], h.nOut_[2]);
    }
    const char* ObjectName() const override { return owner->name; }

private:
    const HitRecord& exit() const {
        if (pending_ != nullptr) {
            Vec3 n;
            pending_->find(tOut_, n);
            setExitNormal(n);
            pending_ = nullptr;
        }
        return *this;
    }
    static Vector3D toVector(Vec3 v) { return Vector3D(v.x, v.y, v.z); }
    double channel(int c) const { return owner->hasColor ? owner->rgb[c] / 255.0 : 0.0; }
    // origin + t * dir, keeping a coordinate the ray does not move along finite at t = inf.
    Vec3 pointAt(double t) const {
        Vec3 p;
        for (int a = 0; a < 3; ++a)
            p[a] = dir[a] == 0.0 ? origin[a] : origin[a] + t * dir[a];
        return p;
    }

    void setExitNormal(Vec3 n) const {
        nOut_[0] = n.x;
        nOut_[1] = n.y;
        nOut_[2] = n.z;
    }

    // The exit, read only once set or found: a record with its exit pending leaves it unset.
    mutable double tOut_;
    mutable double nOut_[3]; // unit, world
    mutable const PendingExit* pending_;
};

} // namespace OSTREL::detail
