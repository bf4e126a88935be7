// The differential test against POV-Ray: a tree is written as a POV-Ray scene, rendered by it
// through an orthographic camera, and shot by us through the same pixels. Both pictures encode
// the entry normal as colour (three shadowless parallel lights, one per channel, over a small
// ambient term on a black background), so comparing them compares the hit masks and the entry
// normals. Pixels next to a silhouette or a crease in POV-Ray's picture are left out: there the
// two renderers may sample either side.
#pragma once

#include "scene.h"
#include "selection.h"
#include "trace_scene_test.h"

#include <ostrel/database.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace OSTREL::detail::testing {

// An orthographic view: rays along `dir` (unit) from the plane through `eye` spanned by `right`
// and `up` (orthogonal, their lengths the picture's extent).
struct PovView {
    Vec3 eye, dir, right, up;
};

// Views along three axes and one generic direction, each over [-h, h]^2 about the origin.
inline std::vector<PovView> povStandardViews(double h) {
    std::vector<PovView> views;
    const double far = 60.0;
    views.push_back({{0, 0, -far}, {0, 0, 1}, {2 * h, 0, 0}, {0, 2 * h, 0}});
    views.push_back({{far, 0, 0}, {-1, 0, 0}, {0, 0, 2 * h}, {0, 2 * h, 0}});
    views.push_back({{0, -far, 0}, {0, 1, 0}, {0, 0, 2 * h}, {2 * h, 0, 0}});
    Vec3 d = normalized(Vec3{0.5, -0.7, 0.9});
    Vec3 r = normalized(cross(Vec3{0, 1, 0}, d)), u = cross(d, r);
    views.push_back({-far * d, d, 2 * h * r, 2 * h * u});
    return views;
}

// The three light directions (towards the lights) of a view, one per channel.
inline void povLights(const PovView& v, Vec3 lights[3]) {
    Vec3 back = -1.0 * v.dir;
    lights[0] = normalized(2.0 * back + normalized(v.right));
    lights[1] = normalized(2.0 * back + normalized(v.up));
    lights[2] = back;
}

constexpr double kPovAmbient = 0.1, kPovDiffuse = 0.8;

// The colour both renderers give a surface of unit normal n.
inline void povShade(const PovView& v, Vec3 n, double rgb[3]) {
    Vec3 lights[3];
    povLights(v, lights);
    for (int c = 0; c < 3; ++c)
        rgb[c] = kPovAmbient + kPovDiffuse * std::max(0.0, dot(n, lights[c]));
}

class PovSceneWriter {
public:
    explicit PovSceneWriter(const Scene& scene) : scene_(scene) {}

    std::string scene(std::uint32_t root, const PovView& v) const {
        std::ostringstream s;
        s.precision(17);
        s << "#version 3.7;\n"
             "global_settings { assumed_gamma 1.0 ambient_light rgb <1, 1, 1> }\n"
             "background { rgb <0, 0, 0> }\n";
        s << "camera { orthographic location " << vec(v.eye) << " direction " << vec(v.dir)
          << " right " << vec(v.right) << " up " << vec(v.up) << " }\n";
        Vec3 lights[3];
        povLights(v, lights);
        const char* colours[3] = {"<1, 0, 0>", "<0, 1, 0>", "<0, 0, 1>"};
        for (int c = 0; c < 3; ++c)
            s << "light_source { " << vec(1000.0 * lights[c]) << " color rgb " << colours[c]
              << " parallel point_at <0, 0, 0> shadowless }\n";
        s << object(root, "  pigment { rgb <1, 1, 1> }\n  finish { ambient " + number(kPovAmbient) +
                              " diffuse " + number(kPovDiffuse) + " specular 0 phong 0 }\n");
        return s.str();
    }

private:
    static std::string number(double x) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", x);
        return text;
    }
    static std::string vec(Vec3 p) {
        return "<" + number(p.x) + ", " + number(p.y) + ", " + number(p.z) + ">";
    }
    // POV-Ray's matrix takes the images of the axes as rows: the transpose of our linear part.
    static std::string matrix(const Affine& a) {
        std::string s = "matrix <";
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                s += number(a.m[r][c]) + (c == 3 && r == 2 ? ">" : ", ");
        return s;
    }

    // The object's text with `extra` (modifiers) before its closing brace.
    std::string object(std::uint32_t index, const std::string& extra) const {
        const Object& o = scene_.objects[index];
        if (const auto* sphere = std::get_if<Sphere>(&o.shape))
            return "sphere { " + vec(sphere->center) + ", " + number(sphere->radius) + "\n" +
                   extra + "}\n";
        if (const auto* ellipsoid = std::get_if<Ellipsoid>(&o.shape))
            return "sphere { <0, 0, 0>, 1 scale " + vec(ellipsoid->radii) + " translate " +
                   vec(ellipsoid->center) + "\n" + extra + "}\n";
        if (const auto* box = std::get_if<Box>(&o.shape))
            return "box { " + vec(box->min) + ", " + vec(box->max) + "\n" + extra + "}\n";
        if (const auto* cylinder = std::get_if<Cylinder>(&o.shape))
            return "cylinder { " + vec(cylinder->base) + ", " +
                   vec(cylinder->base + cylinder->axis) + ", " + number(cylinder->radius) + "\n" +
                   extra + "}\n";
        if (const auto* cone = std::get_if<Cone>(&o.shape))
            return "cone { " + vec(cone->base) + ", " + number(cone->radius1) + ", " +
                   vec(cone->base + cone->axis) + ", " + number(cone->radius2) + "\n" + extra +
                   "}\n";
        if (const auto* torus = std::get_if<Torus>(&o.shape)) {
            // POV-Ray's torus lies about its y axis.
            Vec3 w = normalized(torus->axis);
            Vec3 helper = std::fabs(w.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            Vec3 u = normalized(cross(helper, w)), v = cross(w, u);
            Affine a;
            for (int r = 0; r < 3; ++r) {
                a.m[r][0] = u[r];
                a.m[r][1] = w[r];
                a.m[r][2] = v[r];
                a.m[r][3] = torus->center[r];
            }
            return "torus { " + number(torus->major) + ", " + number(torus->minor) + " " +
                   matrix(a) + "\n" + extra + "}\n";
        }
        if (const auto* halfspace = std::get_if<Halfspace>(&o.shape)) {
            double len = length(halfspace->normal);
            return "plane { " + vec(halfspace->normal / len) + ", " +
                   number(halfspace->offset / len) + "\n" + extra + "}\n";
        }
        if (const auto* mesh = std::get_if<MeshRef>(&o.shape)) {
            const Mesh& m = scene_.meshes[mesh->index];
            std::string s = "mesh {\n";
            for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
                s += "  triangle { " + vec(m.vertices[m.indices[i]]) + ", " +
                     vec(m.vertices[m.indices[i + 1]]) + ", " + vec(m.vertices[m.indices[i + 2]]) +
                     " }\n";
            return s + "  inside_vector <0.31, 0.57, 0.77>\n" + extra + "}\n";
        }
        // A group folds its members from the left: ((m0 op m1) op m2) ...
        std::string acc;
        for (std::size_t i = 0; i < o.members.size(); ++i) {
            const Member& m = o.members[i];
            std::string child =
                object(m.child, m.hasMatrix ? matrix(m.parentFromChild) + "\n" : "");
            if (i == 0) {
                acc = child;
                continue;
            }
            const char* op = m.op == CsgOp::Union       ? "union"
                             : m.op == CsgOp::Intersect ? "intersection"
                                                        : "difference";
            acc = std::string(op) + " {\n" + acc + child + "}\n";
        }
        if (o.members.size() == 1)
            return "union {\n" + acc + extra + "}\n";
        // Every group text ends in "}\n": the modifiers go before it.
        return acc.substr(0, acc.size() - 2) + extra + "}\n";
    }

    const Scene& scene_;
};

// A picture: per pixel whether it shows a hit and its colour, rows from the top.
struct PovPicture {
    int width = 0, height = 0;
    std::vector<bool> hit;
    std::vector<double> rgb; // three per pixel
};

// The tree cut to a box about the views' window of half-width h, so that the cameras lie outside
// every solid (a half-space would otherwise hold some of them: we report a hit at the ray's
// origin there, POV-Ray the first surface beyond it). Returns the cut tree.
inline std::uint32_t clipForViews(SceneBuilder& b, std::uint32_t tree, double h) {
    const double c = h + 1.0;
    return b.group("clipped",
                   {SceneBuilder::part(CsgOp::Union, tree),
                    SceneBuilder::part(CsgOp::Intersect, b.box("clip", {-c, -c, -c}, {c, c, c}))});
}

// The ray of pixel (i, j) of a view: origin and unit direction.
inline void pixelRay(const PovView& v, int i, int j, int width, int height, Vec3& origin,
                     Vec3& dir) {
    double x = (i + 0.5) / width - 0.5, y = 0.5 - (j + 0.5) / height;
    origin = v.eye + x * v.right + y * v.up;
    dir = v.dir;
}

// Our picture of the selection through the view's pixel centres.
inline PovPicture ourPicture(const Selection& sel, const PovView& v, int width, int height) {
    class Nearest : public ConstDatabase::HitCallback {
    public:
        bool operator()(const ConstDatabase::Hit& h) override {
            hit = true;
            Vector3D n = h.EntryNormal();
            normal = Vec3{n.x, n.y, n.z};
            return false;
        }
        bool hit = false;
        Vec3 normal;
    };
    PovPicture p;
    p.width = width;
    p.height = height;
    p.hit.assign(std::size_t(width) * height, false);
    p.rgb.assign(std::size_t(width) * height * 3, 0.0);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            Vec3 o, d;
            pixelRay(v, i, j, width, height, o, d);
            Nearest n;
            sel.shoot(Ray3D{Vector3D(o.x, o.y, o.z), Vector3D(d.x, d.y, d.z)}, n,
                      ConstDatabase::NearestOnly);
            std::size_t k = std::size_t(j) * width + i;
            p.hit[k] = n.hit;
            if (n.hit)
                povShade(v, n.normal, &p.rgb[3 * k]);
        }
    }
    return p;
}

// The povray program on the PATH, or empty.
inline std::string findPovray() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / "povray";
        std::error_code ec;
        if (end > start && std::filesystem::is_regular_file(candidate, ec))
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// Reads a binary PPM of 16 bits per channel (comments allowed in the header).
inline bool readPpm16(const std::string& file, PovPicture& p) {
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t i = 0;
    std::vector<std::string> tokens;
    while (tokens.size() < 4 && i < data.size()) {
        if (std::isspace(static_cast<unsigned char>(data[i]))) {
            ++i;
        } else if (data[i] == '#') {
            while (i < data.size() && data[i] != '\n')
                ++i;
        } else {
            std::size_t j = i;
            while (j < data.size() && !std::isspace(static_cast<unsigned char>(data[j])))
                ++j;
            tokens.push_back(data.substr(i, j - i));
            i = j;
        }
    }
    if (tokens.size() < 4 || tokens[0] != "P6" || tokens[3] != "65535")
        return false;
    p.width = std::atoi(tokens[1].c_str());
    p.height = std::atoi(tokens[2].c_str());
    ++i; // the single whitespace after the header
    std::size_t n = std::size_t(p.width) * p.height;
    if (p.width <= 0 || p.height <= 0 || data.size() < i + 6 * n)
        return false;
    p.hit.assign(n, false);
    p.rgb.assign(3 * n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        for (int c = 0; c < 3; ++c) {
            std::size_t at = i + 6 * k + 2 * c;
            unsigned v = (unsigned(static_cast<unsigned char>(data[at])) << 8) |
                         unsigned(static_cast<unsigned char>(data[at + 1]));
            p.rgb[3 * k + c] = v / 65535.0;
        }
        // Every hit is lit at least at the ambient level; the background is black.
        p.hit[k] = p.rgb[3 * k] + p.rgb[3 * k + 1] + p.rgb[3 * k + 2] > 0.5 * kPovAmbient;
    }
    return true;
}

// Writes a picture as an 8-bit binary PPM, to look at beside POV-Ray's.
inline bool writePpm8(const PovPicture& p, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (double v : p.rgb)
        out.put(char(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0))));
    return bool(out);
}

// Renders the scene text with POV-Ray into `dir` (as its working directory, where its default
// file rules let it write). False with `error` set when it fails.
inline bool renderWithPovray(const std::string& povray, const std::string& text,
                             const std::filesystem::path& dir, const std::string& stem, int width,
                             int height, PovPicture& picture, std::string& error) {
    {
        std::ofstream out(dir / (stem + ".pov"));
        out << text;
    }
    std::string command = "cd '" + dir.string() + "' && '" + povray + "' -I" + stem + ".pov -O" +
                          stem + ".ppm +FP16 +W" + std::to_string(width) + " +H" +
                          std::to_string(height) + " -D -A -V -GA +WT1 File_Gamma=1.0 > " + stem +
                          ".log 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::ifstream log(dir / (stem + ".log"));
        std::string tail((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        error = "povray failed on " + (dir / (stem + ".pov")).string() + ": " +
                tail.substr(tail.size() > 400 ? tail.size() - 400 : 0);
        return false;
    }
    if (!readPpm16((dir / (stem + ".ppm")).string(), picture)) {
        error = "cannot read povray's picture " + (dir / (stem + ".ppm")).string();
        return false;
    }
    return true;
}

struct PovComparison {
    int compared = 0;      // pixels away from edges
    int maskDiffers = 0;   // one shows a hit, the other not
    int colourDiffers = 0; // both hit, entry normals apart
    int firstX = -1, firstY = -1;
    std::vector<std::pair<int, int>> differing; // column, row of every differing pixel
};

// Compares the pictures away from edges. A pixel is left out when a neighbour (3 x 3) in POV-Ray's
// picture differs from it in hit, or when its colour bends there along a row, a column or a
// diagonal (a second difference above `crease` in a channel): a crease between faces, or one
// part's outline over another. A curved surface bends its colour smoothly and is compared.
// Edges are taken from the oracle's picture alone, so that speckles in ours are not taken for
// edges and left out; both sample the same pixel centres.
inline PovComparison comparePictures(const PovPicture& ours, const PovPicture& theirs,
                                     double tolerance = 0.02, double crease = 0.05) {
    PovComparison r;
    const int w = ours.width, h = ours.height;
    auto edge = [&](const PovPicture& p, int i, int j) {
        std::size_t k = std::size_t(j) * w + i;
        if (i == 0 || j == 0 || i == w - 1 || j == h - 1)
            return true;
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di)
                if (p.hit[std::size_t(j + dj) * w + i + di] != p.hit[k])
                    return true;
        if (!p.hit[k])
            return false;
        const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
        for (const auto& s : steps) {
            std::size_t a = std::size_t(j - s[1]) * w + i - s[0];
            std::size_t b = std::size_t(j + s[1]) * w + i + s[0];
            for (int c = 0; c < 3; ++c)
                if (std::fabs(p.rgb[3 * a + c] + p.rgb[3 * b + c] - 2 * p.rgb[3 * k + c]) > crease)
                    return true;
        }
        return false;
    };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            if (edge(theirs, i, j))
                continue;
            ++r.compared;
            std::size_t k = std::size_t(j) * w + i;
            bool bad = false;
            if (ours.hit[k] != theirs.hit[k]) {
                ++r.maskDiffers;
                bad = true;
            } else if (ours.hit[k]) {
                for (int c = 0; c < 3 && !bad; ++c)
                    bad = std::fabs(ours.rgb[3 * k + c] - theirs.rgb[3 * k + c]) > tolerance;
                if (bad)
                    ++r.colourDiffers;
            }
            if (bad && r.firstX < 0) {
                r.firstX = i;
                r.firstY = j;
            }
            if (bad)
                r.differing.emplace_back(i, j);
        }
    return r;
}

// One view of a comparison: the files are dir/stem.pov, stem.ppm (POV-Ray's picture) and, when
// the pictures differ, stem-ours.ppm.
struct PovViewResult {
    std::string stem;
    PovComparison comparison;
    int ourHits = 0;
    std::string error; // POV-Ray failed
    bool agrees() const {
        return error.empty() && comparison.maskDiffers + comparison.colourDiffers == 0;
    }
};

// Renders the tree in every standard view over [-halfWidth, halfWidth]^2 with both renderers and
// compares the pictures, the tree cut by clipForViews.
inline std::vector<PovViewResult> compareWithPovray(const std::string& povray, SceneBuilder b,
                                                    std::uint32_t tree, const std::string& name,
                                                    const std::filesystem::path& dir, int pixels,
                                                    double halfWidth) {
    std::uint32_t root = clipForViews(b, tree, halfWidth);
    Selection sel(b.scene, b.meshes, {root});
    PovSceneWriter writer(b.scene);
    std::vector<PovViewResult> results;
    int index = 0;
    for (const PovView& v : povStandardViews(halfWidth)) {
        PovViewResult r;
        r.stem = name + "-view" + std::to_string(index++);
        PovPicture ours = ourPicture(sel, v, pixels, pixels), theirs;
        r.ourHits = int(std::count(ours.hit.begin(), ours.hit.end(), true));
        if (renderWithPovray(povray, writer.scene(root, v), dir, r.stem, pixels, pixels, theirs,
                             r.error)) {
            if (theirs.width != pixels || theirs.height != pixels)
                r.error = "povray's picture " + r.stem + ".ppm is not " + std::to_string(pixels) +
                          " pixels square";
            else
                r.comparison = comparePictures(ours, theirs);
        }
        if (!r.agrees())
            writePpm8(ours, (dir / (r.stem + "-ours.ppm")).string());
        results.push_back(r);
    }
    return results;
}

} // namespace OSTREL::detail::testing
