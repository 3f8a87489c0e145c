-- The contact table of the address book, on SQLite. Run by the admin tool
-- on first use; does nothing when the table exists.
CREATE TABLE IF NOT EXISTS TBLNORVELA (
    ID INTEGER PRIMARY KEY,
    NOME VARCHAR(30),
    COGNOME VARCHAR(30),
    EMAIL VARCHAR(60),
    TELEFONO VARCHAR(20),
    TELEFONINO VARCHAR(20),
    FAX VARCHAR(20)
);
