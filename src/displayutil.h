// The camera, the vector and angle helpers, the screen-to-world mapping, the hit recorder and
// the viewer's ray tracer.
#pragma once

#include <ostrel/database.h>

class QPixmap;

// A parallel view: a rectangle of size[0] x size[1] world units centred on position, lying across
// direction and rolled about it by rotation degrees. direction need not have unit length.
struct Camera {
    Camera();

    double rotation;
    double position[3];
    double size[2];
    double direction[3];
};

// Records the colour and entry normal of the last coloured hit of one ray.
class Callback : public OSTREL::ConstDatabase::HitCallback {
public:
    virtual ~Callback() {}

    bool operator()(const OSTREL::ConstDatabase::Hit& hit) override {
        if (!hit.ColorAvailable())
            return false;
        red = hit.RedValue();
        green = hit.GreenValue();
        blue = hit.BlueValue();
        normal = hit.EntryNormal();
        hasHit = true;
        return true;
    }

    double red = 0.0;
    double blue = 0.0;
    double green = 0.0;
    OSTREL::Vector3D normal;
    bool hasHit = false;
};

namespace DisplayUtils {

double mag(const OSTREL::Vector3D& v);
double mag(double x, double y, double z);
double mag(double x, double y);
double dot(const OSTREL::Vector3D& a, const OSTREL::Vector3D& b);
// The zero vector for a vector of zero length.
OSTREL::Vector3D normalize(const OSTREL::Vector3D& v);
// Flips every sign, so a zero component becomes a negative zero.
OSTREL::Vector3D reverse(const OSTREL::Vector3D& v);
double angleBetween(const OSTREL::Vector3D& a, const OSTREL::Vector3D& b);

// Polar angle of the planar point (a, b) in [-pi/2, 3pi/2). Unlike atan2: pi/2 for a == 0
// (whatever b is, -pi/2 when b < 0 or NaN), pi + t rather than t - pi in the third quadrant, and
// a negative-zero b counts as non-negative.
double angle(double a, double b);

// The camera direction as the mapping and the shading use it: as stored, unless its largest
// component lies outside [2^-500, 2^500]; then scaled by a power of two, so that the squares in
// its length neither overflow nor underflow. A zero or non-finite direction stays as stored.
OSTREL::Vector3D scaledDirection(const double direction[3]);

// The world point of screen point (u, v) on the camera's view rectangle; (0.5, 0.5) is the
// camera position, u runs along the view's right axis and v along its up axis. A camera that
// looks along a world axis with a roll of whole quarter turns gets each point computed directly,
// so that the rays of one grid row share that row's coordinate exactly.
OSTREL::Vector3D mapTo3D(double u, double v, const Camera* camera);

// mapTo3D for one camera and many screen points: what depends on the camera alone is worked out
// once. at(u, v) gives what mapTo3D(u, v, &camera) gives, bit for bit.
class ViewMapping {
public:
    explicit ViewMapping(const Camera& camera);
    // Inline: a grid walk calls it once a point, and along an axis it is a few additions.
    OSTREL::Vector3D at(double u, double v) const {
        // Offset on the rectangle, before the roll.
        const double x = (u - 0.5) * size_[0];
        const double y = (v - 0.5) * size_[1];
        if (!axisAligned_)
            return offAxis(x, y);
        // Along a world axis with a roll of whole quarter turns, each coordinate of the point is
        // the position's plus or minus x or y. The polar round trip of offAxis() would put rays
        // of one grid row a rounding step on either side of a face plane that the row lies in.
        double point[3] = {position_[0], position_[1], position_[2]};
        point[rightAxis_] += rightSign_ * x;
        point[upAxis_] += upSign_ * y;
        return OSTREL::Vector3D(point[0], point[1], point[2]);
    }

private:
    // The point at offset (x, y) on the rectangle through the polar steps.
    OSTREL::Vector3D offAxis(double x, double y) const;

    double position_[3];
    double size_[2];
    double roll_; // the camera's rotation in radians
    bool axisAligned_;
    int rightAxis_, upAxis_;
    double rightSign_, upSign_;
    double elevation_, turn_; // the polar steps' angles, off the axes
};

// Renders the named top-level object into a new 500 x 500 pixmap owned by the caller, shooting
// one ray per pixelsPerRay x pixelsPerRay cell and printing the shading factors of every shaded
// ray on standard output. Leaves the object selected. A pixelsPerRay of 0, below 0 or above 500
// gives the all-black picture without shooting a ray. Library exceptions pass through.
QPixmap* rayTrace(OSTREL::ConstDatabase* database, char const* name, Camera const* camera,
                  int pixelsPerRay);

} // namespace DisplayUtils
