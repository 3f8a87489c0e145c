-- Step 3 on SQLite: the cards as last agreed get a table of their own.
--
-- A sync reads the whole state of a place on every run to see what
-- changed, but needs a card's text only for the few contacts that did;
-- kept in the state's rows, the texts were read with them every time.
CREATE TABLE NORVELA_SYNC_CARD (
    TARGET VARCHAR(2000) NOT NULL,
    UID VARCHAR(64) NOT NULL,
    CARD TEXT NOT NULL,
    PRIMARY KEY (TARGET, UID)
);
INSERT INTO NORVELA_SYNC_CARD (TARGET, UID, CARD)
    SELECT TARGET, UID, CARD FROM NORVELA_SYNC_STATE;
ALTER TABLE NORVELA_SYNC_STATE DROP COLUMN CARD;
