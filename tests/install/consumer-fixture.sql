-- A small database for the installed-library check, written straight in SQL so that it needs
-- nothing of this tree to exist.
PRAGMA application_id = 1330861127; -- 0x4F535447, "OSTG"
PRAGMA user_version = 1;
CREATE TABLE meta(key TEXT PRIMARY KEY, value);
CREATE TABLE object(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind TEXT NOT NULL,
                    params TEXT, color TEXT);
CREATE TABLE member(parent TEXT NOT NULL, seq INTEGER NOT NULL, op TEXT NOT NULL,
                    child TEXT NOT NULL, matrix TEXT, UNIQUE(parent, seq));
CREATE TABLE mesh(name TEXT PRIMARY KEY, vertices BLOB NOT NULL, triangles BLOB NOT NULL);
INSERT INTO meta VALUES ('title', 'Installed library check'), ('units', 'mm');
INSERT INTO object VALUES
    (1, 'drilled', 'group', NULL, '#3080d0'),
    (2, 'block', 'box', '{"min":[-20,-20,-20],"max":[20,20,20]}', NULL),
    (3, 'drill', 'cylinder', '{"base":[-30,0,0],"axis":[60,0,0],"radius":8}', '#d08030');
INSERT INTO member VALUES
    ('drilled', 0, 'union', 'block', NULL),
    ('drilled', 1, 'subtract', 'drill', NULL);
