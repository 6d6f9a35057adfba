-- Migration 3, as released: never edited (db/README.md).
-- The operator's credential generation, which every sign-in token carries: a call whose token
-- names another generation is refused. The trigger bumps it whenever the password changes or
-- the operator stops being active, also by an administrator's own SQL, so a token ended that
-- way stays ended when the operator is active again.

ALTER TABLE OPERADOR ADD COLUMN NRGERACAO integer NOT NULL DEFAULT 0;
CREATE FUNCTION OPERADOR_NRGERACAO() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NEW.DSSENHA IS DISTINCT FROM OLD.DSSENHA
       OR (OLD.IDATIVO = 'S' AND NEW.IDATIVO <> 'S') THEN
        NEW.NRGERACAO := OLD.NRGERACAO + 1;
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER OPERADOR_NRGERACAO BEFORE UPDATE ON OPERADOR
FOR EACH ROW EXECUTE FUNCTION OPERADOR_NRGERACAO();
