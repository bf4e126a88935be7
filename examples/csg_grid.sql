-- A 3 x 3 grid of one shared cell (a cube with a ball cut out of it, capped by a smaller ball),
-- placed nine times by member translations in the y-z plane, facing the default camera.
INSERT INTO meta (key, value) VALUES ('title', 'CSG grid');
INSERT INTO object (id, name, kind, params, color) VALUES
    (1, 'grid', 'group', NULL, NULL),
    (2, 'cell', 'group', NULL, NULL),
    (3, 'hollowed cube', 'group', NULL, '#4a90c8'),
    (4, 'cube', 'box', '{"min": [-20, -20, -20], "max": [20, 20, 20]}', NULL),
    (5, 'scoop', 'sphere', '{"center": [20, 0, 0], "radius": 16}', NULL),
    (6, 'pearl', 'sphere', '{"center": [10, 0, 0], "radius": 8}', '#f0e8d8');
INSERT INTO member (parent, seq, op, child, matrix) VALUES
    ('hollowed cube', 1, 'union', 'cube', NULL),
    ('hollowed cube', 2, 'subtract', 'scoop', NULL),
    ('cell', 1, 'union', 'hollowed cube', NULL),
    ('cell', 2, 'union', 'pearl', NULL),
    ('grid', 1, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, -55,  0, 0, 1, 55,  0, 0, 0, 1]'),
    ('grid', 2, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 55,  0, 0, 0, 1]'),
    ('grid', 3, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, 55,  0, 0, 1, 55,  0, 0, 0, 1]'),
    ('grid', 4, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, -55,  0, 0, 1, 0,  0, 0, 0, 1]'),
    ('grid', 5, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1]'),
    ('grid', 6, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, 55,  0, 0, 1, 0,  0, 0, 0, 1]'),
    ('grid', 7, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, -55,  0, 0, 1, -55,  0, 0, 0, 1]'),
    ('grid', 8, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, -55,  0, 0, 0, 1]'),
    ('grid', 9, 'union', 'cell', '[1, 0, 0, 0,  0, 1, 0, 55,  0, 0, 1, -55,  0, 0, 0, 1]');
