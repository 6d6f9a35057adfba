-- Migration 3, as released: never edited (db/README.md).
-- The operator's credential generation, which every sign-in token carries: a call whose token
-- names another generation is refused. The trigger bumps it whenever the password changes or
-- the operator stops being active, also by an administrator's own SQL, so a token ended that
-- way stays ended when the operator is active again.

ALTER TABLE OPERADOR ADD COLUMN NRGERACAO integer NOT NULL DEFAULT 0;
CREATE TRIGGER OPERADOR_NRGERACAO AFTER UPDATE OF DSSENHA, IDATIVO ON OPERADOR
FOR EACH ROW WHEN NEW.DSSENHA IS NOT OLD.DSSENHA
    OR (OLD.IDATIVO = 'S' AND NEW.IDATIVO <> 'S')
BEGIN
    UPDATE OPERADOR SET NRGERACAO = OLD.NRGERACAO + 1
    WHERE CDOPERADOR = NEW.CDOPERADOR;
END;
