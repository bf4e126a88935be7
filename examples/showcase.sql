-- A showcase of the format: every primitive kind, the three booleans, member matrices with
-- rotation and non-uniform scale, colours on groups and on solids, and a closed mesh.
-- Sized for the viewer's default camera at (100, 0, 0) looking along -x (a 200 x 200 view,
-- +z up): everything lies within |y| <= 80 and |z| <= 85.
INSERT INTO meta (key, value) VALUES ('title', 'OSTREL showcase'), ('units', 'mm');

INSERT INTO object (id, name, kind, params, color) VALUES
    (1, 'showcase', 'group', NULL, '#a8a8a8'),
    (2, 'gem close-up', 'group', NULL, NULL),
    -- A plinth: a box with both long top edges bevelled by half-spaces (intersect).
    (10, 'plinth', 'group', NULL, '#7a869a'),
    (11, 'plinth block', 'box', '{"min": [-40, -80, -85], "max": [40, 80, -60]}', NULL),
    (12, 'bevel left', 'halfspace', '{"normal": [0, -1, 1], "offset": 5}', NULL),
    (13, 'bevel right', 'halfspace', '{"normal": [0, 1, 1], "offset": 5}', NULL),
    -- A block with a hole drilled along x, facing the camera (subtract).
    (20, 'drilled block', 'group', NULL, NULL),
    (21, 'block', 'box', '{"min": [-25, -75, -55], "max": [25, -25, -5]}', '#c0502c'),
    (22, 'drill', 'cylinder', '{"base": [-30, -50, -30], "axis": [60, 0, 0], "radius": 12}', '#ffd24a'),
    -- A cone standing on the block, tilted and widened by its member matrix.
    (30, 'spire', 'cone', '{"base": [0, 0, 0], "axis": [0, 0, 30], "radius1": 12, "radius2": 0}', '#2e9e5b'),
    (40, 'globe', 'sphere', '{"center": [0, 0, -25], "radius": 22}', '#3a6fd8'),
    (41, 'column', 'cylinder', '{"base": [0, 0, -3], "axis": [0, 0, 25], "radius": 4}', NULL),
    -- A ring turned to face the camera and stretched vertically by its member matrix.
    (50, 'ring', 'torus', '{"center": [0, 0, 0], "axis": [0, 0, 1], "major": 18, "minor": 5}', '#d8a03a'),
    (60, 'egg', 'ellipsoid', '{"center": [0, 0, 0], "radii": [10, 10, 16]}', '#e8e0d0'),
    -- An octahedron of radius 12 as a closed triangle mesh.
    (70, 'gem', 'mesh', '{}', '#c040c0');

INSERT INTO member (parent, seq, op, child, matrix) VALUES
    ('showcase', 1, 'union', 'plinth', NULL),
    ('showcase', 2, 'union', 'drilled block', NULL),
    -- translate(0,-50,-5), rotate -15 degrees about x, scale (1.2, 1.2, 1)
    ('showcase', 3, 'union', 'spire',
     '[1.2, 0, 0, 0,  0, 1.159110991546882, 0.25881904510252074, -50,  0, -0.3105828541230249, 0.9659258262890683, -5,  0, 0, 0, 1]'),
    ('showcase', 4, 'union', 'globe', NULL),
    ('showcase', 5, 'union', 'column', NULL),
    -- translate(0,50,30), rotate 90 degrees about y, scale (1.3, 1, 1)
    ('showcase', 6, 'union', 'ring', '[0, 0, 1, 0,  0, 1, 0, 50,  -1.3, 0, 0, 30,  0, 0, 0, 1]'),
    -- translate(0,55,-35), rotate 30 degrees about x
    ('showcase', 7, 'union', 'egg',
     '[1, 0, 0, 0,  0, 0.8660254037844386, -0.5, 55,  0, 0.5, 0.8660254037844386, -35,  0, 0, 0, 1]'),
    -- translate(0,0,45), turned 30 degrees about z after 20 degrees about y, so that its facets
    -- face the camera at different angles
    ('showcase', 8, 'union', 'gem',
     '[0.813797681349, -0.5, 0.296198132726, 0,  0.469846310393, 0.866025403784, 0.171010071663, 0,  -0.342020143326, 0, 0.939692620786, 45,  0, 0, 0, 1]'),
    ('plinth', 1, 'union', 'plinth block', NULL),
    ('plinth', 2, 'intersect', 'bevel left', NULL),
    ('plinth', 3, 'intersect', 'bevel right', NULL),
    ('drilled block', 1, 'union', 'block', NULL),
    ('drilled block', 2, 'subtract', 'drill', NULL),
    -- the same turn, five times the size
    ('gem close-up', 1, 'union', 'gem',
     '[4.068988406747, -2.5, 1.48099066363, 0,  2.349231551965, 4.330127018922, 0.855050358314, 0,  -1.710100716628, 0, 4.69846310393, 0,  0, 0, 0, 1]');

-- Vertices (+-12 on each axis) and eight faces, counter-clockwise seen from outside.
INSERT INTO mesh (name, vertices, triangles) VALUES ('gem',
    X'00000000000028400000000000000000000000000000000000000000000028C000000000000000000000000000000000000000000000000000000000000028400000000000000000000000000000000000000000000028C000000000000000000000000000000000000000000000000000000000000028400000000000000000000000000000000000000000000028C0',
    X'000000000200000004000000020000000100000004000000010000000300000004000000030000000000000004000000020000000000000005000000010000000200000005000000030000000100000005000000000000000300000005000000');
