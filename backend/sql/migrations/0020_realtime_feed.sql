-- The realtime change feed of the document table: its schema, its sequence and the rows it keeps for a
-- short while (deletes, and changes whose keys are too long for a notification). The functions and the
-- trigger that announce changes are definitions/20_realtime.

CREATE SCHEMA IF NOT EXISTS sefta_realtime;

CREATE SEQUENCE IF NOT EXISTS sefta_realtime.change_seq;

CREATE UNLOGGED TABLE IF NOT EXISTS sefta_realtime.changes (
  id bigint PRIMARY KEY,
  op text NOT NULL,
  path text NOT NULL,
  collection_path text NOT NULL,
  document_id text NOT NULL,
  old_row jsonb,
  at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX IF NOT EXISTS changes_at_idx ON sefta_realtime.changes (at);
