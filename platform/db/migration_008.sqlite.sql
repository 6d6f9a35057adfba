-- Migration 8, as released: never edited (db/README.md).
-- The reads the history serves as it grows for years: which batch undid a batch (the history
-- window's column, the undo's checks, and the foreign key check of every batch pruned). A
-- series' batches in order have had their index since the history began.

CREATE INDEX CALEHIST_DESF ON CALEHIST (NRLOTEDESF);
