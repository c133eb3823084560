-- The notices managers send to students: one row per event (the sent notice as the manager wrote it, its
-- recipients' count and its push delivery state). The in-app notices themselves are notifications documents, one
-- per recipient, with ids made from the event id and the student's id, so a repeated event stores nothing twice.
-- Only the procedures of definitions/89_student_app/40_manager_notices.sql read and write this table.

CREATE TABLE IF NOT EXISTS sefta_private.manager_notices (
  event_id text PRIMARY KEY,
  sender uuid NOT NULL,
  sender_name text NOT NULL DEFAULT '',
  school_ids text[] NOT NULL,
  student_id text,
  title text NOT NULL,
  message text NOT NULL,
  recipient_count integer NOT NULL DEFAULT 0,
  push_state text NOT NULL DEFAULT 'pending',
  withdrawn boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  updated_at timestamptz
);

CREATE INDEX IF NOT EXISTS manager_notices_sender_idx ON sefta_private.manager_notices (sender, created_at DESC);
