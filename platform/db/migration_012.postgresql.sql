-- Migration 12, as released: never edited (db/README.md).
-- A fourth holiday rule, 'C': a delivery on a purchase holiday goes to the nearer of the next
-- and the previous working day, the later one when both are as near.
-- The column is made again with the new check, as on SQLite (which cannot change a CHECK in
-- place), rather than only its constraint: both engines then list the table's columns in the
-- same order whatever other columns it has by then. Its values are copied first; the table's
-- rows, keys and the foreign keys to it are untouched.

ALTER TABLE PERIENTR ADD COLUMN IDREGRAFERI_NOVA char(1) NOT NULL DEFAULT 'P'
    CHECK (IDREGRAFERI_NOVA IN ('P', 'A', 'D', 'C'));
UPDATE PERIENTR SET IDREGRAFERI_NOVA = IDREGRAFERI;
ALTER TABLE PERIENTR DROP COLUMN IDREGRAFERI;
ALTER TABLE PERIENTR RENAME COLUMN IDREGRAFERI_NOVA TO IDREGRAFERI;
ALTER TABLE PERIENTR RENAME CONSTRAINT PERIENTR_IDREGRAFERI_NOVA_CHECK
    TO PERIENTR_IDREGRAFERI_CHECK;
