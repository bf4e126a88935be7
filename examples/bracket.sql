-- The bracket of docs/writing-databases.md: a plate with a dome and two bolt holes, and a
-- tetrahedron mesh beside it. The page's rows, as `ostrel-g new` takes them.
INSERT INTO meta (key, value) VALUES ('title', 'Bracket'), ('units', 'mm');

INSERT INTO object (id, name, kind, params, color) VALUES
    (1, 'bracket', 'group', NULL, '#4682b4'),
    (2, 'plate', 'box', '{"min": [-40, -60, -10], "max": [40, 60, 10]}', NULL),
    (3, 'bolt hole', 'cylinder', '{"base": [0, 0, -20], "axis": [0, 0, 40], "radius": 8}', NULL),
    (4, 'boss', 'sphere', '{"center": [0, 0, 0], "radius": 30}', '#d2691e'),
    (5, 'lower half', 'halfspace', '{"normal": [0, 0, 1], "offset": 0}', NULL),
    (6, 'dome', 'group', NULL, NULL),
    (7, 'tetra', 'mesh', '{}', '#2e8b57');

INSERT INTO member (parent, seq, op, child, matrix) VALUES
    ('bracket', 1, 'union', 'plate', NULL),
    -- the dome sits on the plate, stretched 1.5 times along its own y, then turned 90 degrees
    -- about z
    ('bracket', 2, 'union', 'dome',
     '[0, -1.5, 0, 0,  1, 0, 0, 0,  0, 0, 1, 10,  0, 0, 0, 1]'),
    ('bracket', 3, 'subtract', 'bolt hole',
     '[1, 0, 0, 25,  0, 1, 0, 40,  0, 0, 1, 0,  0, 0, 0, 1]'),
    ('bracket', 4, 'subtract', 'bolt hole',
     '[1, 0, 0, -25,  0, 1, 0, -40,  0, 0, 1, 0,  0, 0, 0, 1]'),
    -- a sphere cut to its upper half: the boss minus everything below z = 0
    ('dome', 1, 'union', 'boss', NULL),
    ('dome', 2, 'subtract', 'lower half', NULL);

-- A tetrahedron as a closed mesh: 4 vertices (float64 x, y, z) and 4 triangles (uint32 indices),
-- counter-clockwise seen from outside. It is top-level: no group has it as a member.
INSERT INTO mesh (name, vertices, triangles) VALUES ('tetra',
    X'000000000000000000000000000000000000000000000000000000000000344000000000000000000000000000000000000000000000000000000000000034400000000000000000000000000000000000000000000000000000000000003440',
    X'000000000200000001000000000000000100000003000000000000000300000002000000010000000200000003000000');
