-- Step 2 on PostgreSQL: a lasting identity for each contact, the contacts
-- deleted lately (so that they can be brought back), and what the contacts
-- command's sync knows of each place it syncs with. See the SQLite step
-- for why a UID per row.
--
-- The triggers run with the rights of the schema's owner (SECURITY
-- DEFINER), so that every user with rights on TBLNORVELA adds and deletes
-- rows as before, without rights on these tables; the owner grants those
-- to the users who sync or bring contacts back. They work per statement on
-- the rows it touched, so that an import of many rows pays once.
CREATE TABLE NORVELA_ROWUID (
    ID integer PRIMARY KEY,
    UID varchar(64) NOT NULL UNIQUE
);
CREATE TABLE NORVELA_DELETED (
    UID varchar(64) PRIMARY KEY,
    DELETED_AT bigint NOT NULL,
    NOME text,
    COGNOME text,
    EMAIL text,
    TELEFONO text,
    TELEFONINO text,
    FAX text
);
CREATE TABLE NORVELA_SYNC_TARGET (
    TARGET varchar(2000) PRIMARY KEY,
    TOKEN text,
    LEASE_OWNER varchar(200),
    LEASE_UNTIL bigint
);
CREATE TABLE NORVELA_SYNC_STATE (
    TARGET varchar(2000) NOT NULL,
    UID varchar(64) NOT NULL,
    HREF text NOT NULL,
    ETAG text NOT NULL,
    NOME text,
    COGNOME text,
    EMAIL text,
    TELEFONO text,
    TELEFONINO text,
    FAX text,
    CARD text NOT NULL,
    PENDING text,
    PRIMARY KEY (TARGET, UID)
);
INSERT INTO NORVELA_ROWUID (ID, UID) SELECT ID, gen_random_uuid()::text FROM TBLNORVELA;

-- ON CONFLICT: a key reused after rows went without the trigger (TRUNCATE
-- with RESTART IDENTITY) takes a new UID.
CREATE FUNCTION NORVELA_ROWS_ADDED() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    INSERT INTO NORVELA_ROWUID (ID, UID)
        SELECT ID, gen_random_uuid()::text FROM added_rows
        ON CONFLICT (ID) DO UPDATE SET UID = EXCLUDED.UID;
    RETURN NULL;
END
$$;
CREATE FUNCTION NORVELA_ROWS_DELETED() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    INSERT INTO NORVELA_DELETED (UID, DELETED_AT, NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX)
        SELECT u.UID, extract(epoch FROM now())::bigint, d.NOME, d.COGNOME, d.EMAIL, d.TELEFONO,
               d.TELEFONINO, d.FAX
        FROM deleted_rows d JOIN NORVELA_ROWUID u ON u.ID = d.ID
        ON CONFLICT (UID) DO NOTHING;
    DELETE FROM NORVELA_ROWUID u USING deleted_rows d WHERE u.ID = d.ID;
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION NORVELA_ROWS_ADDED() FROM PUBLIC;
REVOKE ALL ON FUNCTION NORVELA_ROWS_DELETED() FROM PUBLIC;
CREATE TRIGGER NORVELA_ROWS_ADDED AFTER INSERT ON TBLNORVELA
    REFERENCING NEW TABLE AS added_rows FOR EACH STATEMENT EXECUTE FUNCTION NORVELA_ROWS_ADDED();
CREATE TRIGGER NORVELA_ROWS_DELETED AFTER DELETE ON TBLNORVELA
    REFERENCING OLD TABLE AS deleted_rows FOR EACH STATEMENT
    EXECUTE FUNCTION NORVELA_ROWS_DELETED();
