-- Step 3 on PostgreSQL: the cards as last agreed get a table of their own
-- (see the SQLite step for why). Whoever had rights on the sync's state
-- has the same on the cards, so that the users who sync go on as before.
CREATE TABLE NORVELA_SYNC_CARD (
    TARGET varchar(2000) NOT NULL,
    UID varchar(64) NOT NULL,
    CARD text NOT NULL,
    PRIMARY KEY (TARGET, UID)
);
INSERT INTO NORVELA_SYNC_CARD (TARGET, UID, CARD)
    SELECT TARGET, UID, CARD FROM NORVELA_SYNC_STATE;
ALTER TABLE NORVELA_SYNC_STATE DROP COLUMN CARD;
DO $$
DECLARE
    g record;
BEGIN
    FOR g IN SELECT grantee, privilege_type FROM information_schema.role_table_grants
             WHERE table_schema = current_schema() AND table_name = 'norvela_sync_state'
                   AND grantee <> current_user
    LOOP
        EXECUTE format('GRANT %s ON NORVELA_SYNC_CARD TO %s', g.privilege_type,
                       CASE WHEN g.grantee = 'PUBLIC' THEN 'PUBLIC' ELSE quote_ident(g.grantee) END);
    END LOOP;
END
$$;
