-- Step 2 on SQLite: a lasting identity for each contact, the contacts
-- deleted lately (so that they can be brought back), and what the contacts
-- command's sync knows of each place it syncs with.
--
-- SQLite gives a new row the key of the last row once that row is gone, so
-- a key alone cannot tell "row 5 changed" from "row 5 deleted, a new row 5
-- added". Each row gets a UID of its own when it is added; a deleted row
-- takes its UID and its values to NORVELA_DELETED. Edits need no trigger:
-- the sync compares the six values with those it recorded.
CREATE TABLE NORVELA_ROWUID (
    ID INTEGER PRIMARY KEY,
    UID VARCHAR(64) NOT NULL UNIQUE
);
CREATE TABLE NORVELA_DELETED (
    UID VARCHAR(64) PRIMARY KEY,
    DELETED_AT INTEGER NOT NULL,
    NOME TEXT,
    COGNOME TEXT,
    EMAIL TEXT,
    TELEFONO TEXT,
    TELEFONINO TEXT,
    FAX TEXT
);
-- One row per place synced with: its change token, and the lease of the
-- one sync that may run on it (owner and end, in seconds since 1970).
CREATE TABLE NORVELA_SYNC_TARGET (
    TARGET VARCHAR(2000) PRIMARY KEY,
    TOKEN TEXT,
    LEASE_OWNER VARCHAR(200),
    LEASE_UNTIL INTEGER
);
-- Per place and contact: where its card is, the card's version tag, the
-- six values and the card as they were when the two sides last agreed,
-- and the card being written there (recorded before the write, so that a
-- run broken off after it knows the card for its own).
CREATE TABLE NORVELA_SYNC_STATE (
    TARGET VARCHAR(2000) NOT NULL,
    UID VARCHAR(64) NOT NULL,
    HREF TEXT NOT NULL,
    ETAG TEXT NOT NULL,
    NOME TEXT,
    COGNOME TEXT,
    EMAIL TEXT,
    TELEFONO TEXT,
    TELEFONINO TEXT,
    FAX TEXT,
    CARD TEXT NOT NULL,
    PENDING TEXT,
    PRIMARY KEY (TARGET, UID)
);
INSERT INTO NORVELA_ROWUID (ID, UID)
    SELECT ID, lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||
                     substr(hex(randomblob(2)), 2) || '-' ||
                     substr('89AB', 1 + abs(random() % 4), 1) || substr(hex(randomblob(2)), 2) ||
                     '-' || hex(randomblob(6)))
    FROM TBLNORVELA;
-- OR REPLACE: a key reused after rows went without their trigger (a
-- restored copy of the table) takes a new UID.
CREATE TRIGGER NORVELA_ROW_ADDED AFTER INSERT ON TBLNORVELA
BEGIN
    INSERT OR REPLACE INTO NORVELA_ROWUID (ID, UID)
        VALUES (NEW.ID, lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||
                              substr(hex(randomblob(2)), 2) || '-' ||
                              substr('89AB', 1 + abs(random() % 4), 1) ||
                              substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))));
END;
CREATE TRIGGER NORVELA_ROW_DELETED AFTER DELETE ON TBLNORVELA
BEGIN
    INSERT OR IGNORE INTO NORVELA_DELETED
        (UID, DELETED_AT, NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX)
        SELECT UID, CAST(strftime('%s', 'now') AS INTEGER), OLD.NOME, OLD.COGNOME, OLD.EMAIL,
               OLD.TELEFONO, OLD.TELEFONINO, OLD.FAX
        FROM NORVELA_ROWUID WHERE ID = OLD.ID;
    DELETE FROM NORVELA_ROWUID WHERE ID = OLD.ID;
END;
