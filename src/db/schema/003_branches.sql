-- Several computers and branches sharing one business.

CREATE TABLE transfers (
  id             TEXT PRIMARY KEY,
  number         TEXT NOT NULL UNIQUE,
  from_branch_id TEXT NOT NULL,
  to_branch_id   TEXT NOT NULL,
  status         TEXT NOT NULL DEFAULT 'in_transit',
  note           TEXT,
  value          REAL NOT NULL DEFAULT 0,
  created_by     TEXT,
  created_at     TEXT NOT NULL,
  received_by    TEXT,
  received_at    TEXT,
  updated_at     TEXT NOT NULL
);
CREATE INDEX ix_transfers_status ON transfers(status, to_branch_id);

CREATE TABLE transfer_lines (
  id            TEXT PRIMARY KEY,
  transfer_id   TEXT NOT NULL REFERENCES transfers(id),
  product_id    TEXT NOT NULL,
  batch_id      TEXT NOT NULL,
  qty_base      INTEGER NOT NULL,
  cost_per_base REAL NOT NULL DEFAULT 0
);
CREATE INDEX ix_transfer_lines ON transfer_lines(transfer_id);

-- While a row exists here the change-tracking triggers queue nothing.
CREATE TABLE sync_mute (
  x INTEGER
);

CREATE TABLE sync_conflicts (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  tbl        TEXT NOT NULL,
  row_key    TEXT NOT NULL,
  error      TEXT NOT NULL,
  created_at TEXT NOT NULL
);
