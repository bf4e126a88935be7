-- A block drilled through twice, along its x and its z, turned so that the camera sees its top,
-- its side and the walls of both holes. The walls show the block's colour, since the volume
-- belongs to the block.
INSERT INTO meta (key, value) VALUES ('title', 'Drilled block'), ('units', 'mm');
INSERT INTO object (id, name, kind, params, color) VALUES
    (1, 'drilled block', 'group', NULL, '#b87333'),
    (2, 'part', 'group', NULL, NULL),
    (3, 'stock', 'box', '{"min": [-50, -60, -40], "max": [50, 60, 40]}', NULL),
    (4, 'bore x', 'cylinder', '{"base": [-60, 0, 0], "axis": [120, 0, 0], "radius": 20}', NULL),
    (5, 'bore z', 'cylinder', '{"base": [0, 35, -50], "axis": [0, 0, 100], "radius": 10}', NULL);
INSERT INTO member (parent, seq, op, child, matrix) VALUES
    -- turned -30 degrees about z, then tilted 25 degrees about y towards the camera
    ('drilled block', 1, 'union', 'part',
     '[0.784885567221, 0.453153893518, 0.422618261741, 0,  -0.5, 0.866025403784, 0, 0,  -0.365998150771, -0.21130913087, 0.906307787037, 0,  0, 0, 0, 1]'),
    ('part', 1, 'union', 'stock', NULL),
    ('part', 2, 'subtract', 'bore x', NULL),
    ('part', 3, 'subtract', 'bore z', NULL);
