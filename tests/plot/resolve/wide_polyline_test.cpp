/*
 * Checks the filled outlines that wideBandOutlines makes for a polyline with width, in three ways
 * of growing looseness. Simple paths are compared corner by corner with coordinates worked out by
 * hand. Harder ones, with sharp turns, arcs and tapers, are only probed: sample points that must
 * belong to the band are computed from the centre line, and inside() says whether some outline
 * holds them. Those probes prove that nothing is left out, not that nothing extra is drawn; the
 * exact comparison covers that. Paths without a segment must give no outline.
 */
#include "resolve/wide_polyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plot::resolve {
namespace {

// Start and end width are the same, so the segment leaving this vertex keeps its width. Tapering
// cases spell out the WideVertex instead.
WideVertex at(double x, double y, double width, double bulge = 0.0) {
    return {{x, y, 0.0}, bulge, width, width};
}

// The bulge paired with a corner belongs to the edge from that corner to the next one, and the
// last corner's to the closing edge.
std::vector<std::pair<Point3, double>> cornersOf(const PathShape& outline) {
    std::vector<std::pair<Point3, double>> corners;
    for (const Vertex& v : outline.vertices) {
        corners.push_back({v.position, v.bulge});
    }
    return corners;
}

void expectCorners(const PathShape& outline,
                   const std::vector<std::pair<Point3, double>>& expected,
                   const std::string& name) {
    const auto corners = cornersOf(outline);
    // The loop below indexes both lists by the same i, so a differing count has to stop here.
    // ASSERT_EQ leaves only this helper; the caller goes on with its next outline.
    ASSERT_EQ(corners.size(), expected.size()) << name;
    EXPECT_TRUE(outline.closed) << name;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_NEAR(corners[i].first.x, expected[i].first.x, 1e-9) << name << " corner " << i;
        EXPECT_NEAR(corners[i].first.y, expected[i].first.y, 1e-9) << name << " corner " << i;
        EXPECT_NEAR(corners[i].second, expected[i].second, 1e-12) << name << " bulge " << i;
    }
}

// Outlines worked out by hand: left side from start to end, then the right side back.
TEST(WideBandOutlines, MatchHandComputedCorners) {
    struct Case {
        const char* name;
        std::vector<WideVertex> vertices;
        bool closed;
        // One corner list per band, each in the order left start, left end, right end, right
        // start. For the annular band, radius 1 and width 0.5 give radii 0.75 and 1.25. The right
        // side is walked backwards, so its bulge has the opposite sign: 1 going out, -1 coming
        // back. In the taper both end corners fall on (10, 0) and both are still listed.
        std::vector<std::vector<std::pair<Point3, double>>> outlines;
    };
    const std::vector<Case> cases = {
        {"constant width",
         {at(0, 0, 2), at(10, 0, 2)},
         false,
         {{{{0, 1, 0}, 0}, {{10, 1, 0}, 0}, {{10, -1, 0}, 0}, {{0, -1, 0}, 0}}}},
        {"tapering to a point",
         {{{0, 0, 0}, 0.0, 2.0, 0.0}, at(10, 0, 0)},
         false,
         {{{{0, 1, 0}, 0}, {{10, 0, 0}, 0}, {{10, 0, 0}, 0}, {{0, -1, 0}, 0}}}},
        {"right-angle corner mitred",
         {at(0, 0, 2), at(10, 0, 2), at(10, 10, 2)},
         false,
         {{{{0, 1, 0}, 0}, {{9, 1, 0}, 0}, {{11, -1, 0}, 0}, {{0, -1, 0}, 0}},
          {{{9, 1, 0}, 0}, {{9, 10, 0}, 0}, {{11, 10, 0}, 0}, {{11, -1, 0}, 0}}}},
        // Half circle around the origin, counter-clockwise: the left side is the inner arc.
        {"arc as an annular band",
         {at(1, 0, 0.5, 1.0), at(-1, 0, 0.5)},
         false,
         {{{{0.75, 0, 0}, 1}, {{-0.75, 0, 0}, 0}, {{-1.25, 0, 0}, -1}, {{1.25, 0, 0}, 0}}}},
        {"clockwise arc: the left side is the outer arc",
         {at(1, 0, 0.5, -1.0), at(-1, 0, 0.5)},
         false,
         {{{{1.25, 0, 0}, -1}, {{-1.25, 0, 0}, 0}, {{-0.75, 0, 0}, 1}, {{0.75, 0, 0}, 0}}}},
        {"closed square mitred all round",
         {at(0, 0, 2), at(10, 0, 2), at(10, 10, 2), at(0, 10, 2)},
         true,
         {{{{1, 1, 0}, 0}, {{9, 1, 0}, 0}, {{11, -1, 0}, 0}, {{-1, -1, 0}, 0}},
          {{{9, 1, 0}, 0}, {{9, 9, 0}, 0}, {{11, 11, 0}, 0}, {{11, -1, 0}, 0}},
          {{{9, 9, 0}, 0}, {{1, 9, 0}, 0}, {{-1, 11, 0}, 0}, {{11, 11, 0}, 0}},
          {{{1, 9, 0}, 0}, {{1, 1, 0}, 0}, {{-1, -1, 0}, 0}, {{-1, 11, 0}, 0}}}},
        {"zero-length segment skipped",
         {at(0, 0, 2), at(0, 0, 2), at(10, 0, 2)},
         false,
         {{{{0, 1, 0}, 0}, {{10, 1, 0}, 0}, {{10, -1, 0}, 0}, {{0, -1, 0}, 0}}}},
    };
    for (const Case& c : cases) {
        const auto outlines = wideBandOutlines(c.vertices, c.closed);
        // Stops the whole test on a wrong number of outlines, since c.outlines[i] would otherwise
        // be read past its end.
        ASSERT_EQ(outlines.size(), c.outlines.size()) << c.name;
        for (std::size_t i = 0; i < outlines.size(); ++i) {
            expectCorners(outlines[i], c.outlines[i], std::string(c.name) + " outline " + std::to_string(i));
        }
    }
}

// Even-odd test of a point against one outline, its arcs cut into fine chords.
bool inside(const PathShape& outline, geometry::Vec2 p) {
    // The ring starts with the first vertex because flattenBulge adds only the points after the
    // start of an edge. The outline must have at least one vertex.
    geometry::Polyline3 ring{outline.vertices.front().position};
    for (std::size_t i = 0; i < outline.vertices.size(); ++i) {
        const Vertex& from = outline.vertices[i];
        // The modulo brings in the closing edge from the last vertex to the first, which may be an
        // arc as well.
        const Vertex& to = outline.vertices[(i + 1) % outline.vertices.size()];
        geometry::flattenBulge(from.position, to.position, from.bulge, 1e-6, ring);
    }
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto& a = ring[i];
        const auto& b = ring[j];
        // Counts the edges crossed by a ray from p towards +x. An end exactly at p.y counts as not
        // above, so a corner shared by two edges is not counted twice. The first comparison also
        // shields the division: it holds only when a.y and b.y differ, which drops level edges and
        // repeated points. For a band from x = 0 to 10 and p = (5, 0), only the edge at x = 10 is
        // crossed, so p is inside.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

// Every point of the band (within 0.8 of the half width from the centre line, on both sides, along
// each segment) lies inside some outline: corners, sharp turns and arc joins leave no gaps.
TEST(WideBandOutlines, CoverTheWholeBand) {
    struct Case {
        const char* name;
        std::vector<WideVertex> vertices;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"right angle", {at(0, 0, 2), at(10, 0, 2), at(10, 10, 2)}, false},
        {"sharp turn past the mitre limit", {at(0, 0, 1), at(10, 0, 1), at(0, 1, 1)}, false},
        {"arc then line, not tangent", {at(0, 0, 1, 0.5), at(10, 0, 1), at(10, -10, 1)}, false},
        {"tapering arc", {{{0, 0, 0}, 1.0, 3.0, 0.5}, at(10, 0, 0)}, false},
        {"closed triangle", {at(0, 0, 1.5), at(10, 0, 1.5), at(5, 8, 1.5)}, true},
    };
    for (const Case& c : cases) {
        const auto outlines = wideBandOutlines(c.vertices, c.closed);
        // A closed path has one more segment, from the last vertex back to the first: three for
        // the triangle, against two for an open path of three vertices.
        const std::size_t segments = c.closed ? c.vertices.size() : c.vertices.size() - 1;
        for (std::size_t s = 0; s < segments; ++s) {
            const WideVertex& v = c.vertices[s];
            const WideVertex& w = c.vertices[(s + 1) % c.vertices.size()];
            geometry::Polyline3 centre{v.position};
            geometry::flattenBulge(v.position, w.position, v.bulge, 1e-4, centre);
            // Samples along the centre line's chords, offset across them.
            for (std::size_t k = 0; k + 1 < centre.size(); ++k) {
                // The very first and very last chord of an open path. A closed path has no such
                // ends, so all its chords are sampled.
                const bool openEnd =
                    !c.closed && ((s == 0 && k == 0) || (s + 1 == segments && k + 2 == centre.size()));
                if (openEnd && centre.size() > 2) {
                    continue;  // across a chord, not the arc's radius: may stray past the band's end
                }
                const Point3 a = centre[k];
                const Point3 b = centre[k + 1];
                const double len = std::hypot(b.x - a.x, b.y - a.y);
                for (double t : {0.1, 0.5, 0.9}) {
                    // Share of the segment covered so far, counted in chords. With four chords, k
                    // = 1 and t = 0.5 give 0.375; a width going from 3 to 0.5 is then 2.0625, and
                    // the offset 0.5 x 2.0625 x 0.8 = 0.825.
                    const double along = (k + t) / static_cast<double>(centre.size() - 1);
                    const double half = 0.5 * (v.startWidth + (v.endWidth - v.startWidth) * along) * 0.8;
                    for (double side : {-1.0, 0.0, 1.0}) {
                        // Side 1 lies to the left of the direction of travel, -1 to the right, 0
                        // on the centre line itself. For a chord along +x the left sample moves
                        // towards +y.
                        const geometry::Vec2 p{a.x + (b.x - a.x) * t - side * half * (b.y - a.y) / len,
                                               a.y + (b.y - a.y) * t + side * half * (b.x - a.x) / len};
                        bool covered = false;
                        for (const PathShape& outline : outlines) {
                            // Outlines are asked one at a time, so a point where two bands overlap
                            // counts as covered; in a single even-odd test over all of them the
                            // overlaps would cancel out. Any outline will do, not just the
                            // segment's own.
                            covered = covered || inside(outline, p);
                        }
                        EXPECT_TRUE(covered) << c.name << ": segment " << s << " at " << p.x << "," << p.y;
                    }
                }
            }
        }
    }
}

// At a corner, the gap between the ends of the two bands on the outer side is filled: the point on
// the bisector a little short of where the bevel would cut it (0.8 x half width x cos(turn / 2)).
TEST(WideBandOutlines, FillTheOuterSideOfEveryCorner) {
    struct Case {
        const char* name;
        std::vector<WideVertex> vertices;  // three: the corner is the middle one
    };
    const std::vector<Case> cases = {
        {"right angle, mitred", {at(0, 0, 2), at(10, 0, 2), at(10, 10, 2)}},
        {"sharp turn past the mitre limit", {at(0, 0, 1), at(10, 0, 1), at(0, 1, 1)}},
        {"arc then line", {at(0, 0, 1, 0.5), at(10, 0, 1), at(10, -10, 1)}},
        {"line then arc", {at(0, 0, 1), at(10, 0, 1, -0.7), at(10, 10, 1)}},
    };
    for (const Case& c : cases) {
        const auto outlines = wideBandOutlines(c.vertices, false);
        // Both segments are flattened finely so that the chords touching the corner stand in for
        // the arcs' tangents there.
        geometry::Polyline3 before{c.vertices[0].position};
        geometry::flattenBulge(c.vertices[0].position, c.vertices[1].position, c.vertices[0].bulge, 1e-6,
                               before);
        geometry::Polyline3 after{c.vertices[1].position};
        geometry::flattenBulge(c.vertices[1].position, c.vertices[2].position, c.vertices[1].bulge, 1e-6,
                               after);
        // Direction from a to b in the plane, z ignored. The points must differ, or the length
        // divided by is zero.
        const auto unit = [](Point3 a, Point3 b) {
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            return geometry::Vec2{(b.x - a.x) / len, (b.y - a.y) / len};
        };
        const geometry::Vec2 d1 = unit(before[before.size() - 2], before.back());
        const geometry::Vec2 d2 = unit(after[0], after[1]);
        // Left normals; the outer side is the one the path turns away from.
        const geometry::Vec2 sum{-d1.y - d2.y, d1.x + d2.x};
        const double cosHalfTurn = std::hypot(sum.x, sum.y) / 2.0;
        const double turn = d1.x * d2.y - d1.y * d2.x;  // > 0: turning left, the outer side is the right
        // Dividing by the length of sum makes it a unit vector when p is formed. Right angle of
        // width 2: sum is (-1, 1), the turn is to the left, outward is -0.4 and p is (10.4, -0.4).
        // The bevel from (10, -1) to (11, 0) cuts the bisector at (10.5, -0.5), just beyond. In
        // the sharp turn p is only about 0.02 from the vertex.
        const double outward = (turn > 0 ? -1.0 : 1.0) * 0.8 * 0.5 * c.vertices[1].startWidth * cosHalfTurn /
                               std::hypot(sum.x, sum.y);
        const Point3 v = c.vertices[1].position;
        const geometry::Vec2 p{v.x + outward * sum.x, v.y + outward * sum.y};
        bool covered = false;
        for (const PathShape& outline : outlines) {
            covered = covered || inside(outline, p);
        }
        EXPECT_TRUE(covered) << c.name << " at " << p.x << "," << p.y;
    }
}

// A single vertex has no segment even when the path is closed: the closing one would run from the
// vertex to itself.
TEST(WideBandOutlines, NoVerticesOrOnlyOneDrawNothing) {
    EXPECT_TRUE(wideBandOutlines({}, false).empty());
    EXPECT_TRUE(wideBandOutlines({at(1, 1, 2)}, true).empty());
}

}  // namespace
}  // namespace plot::resolve
