-- The teacher–student school chat: one row per conversation (a school, its teacher and its student, named by their
-- account ids) with each side's read mark (the createdAt text of the newest message that side has seen), and the
-- messages whose push was released (each message is pushed at most once). The messages themselves are documents
-- of school_chat_messages/<thread id>. Only the procedures of definitions/94_school_chat read and write these tables.

CREATE TABLE IF NOT EXISTS sefta_private.school_chat_threads (
  thread_id text PRIMARY KEY,
  school_id text NOT NULL,
  teacher_uid uuid NOT NULL,
  student_uid uuid NOT NULL,
  teacher_read_upto text NOT NULL DEFAULT '',
  student_read_upto text NOT NULL DEFAULT '',
  last_message_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE INDEX IF NOT EXISTS school_chat_threads_teacher_idx ON sefta_private.school_chat_threads (teacher_uid, school_id);
CREATE INDEX IF NOT EXISTS school_chat_threads_student_idx ON sefta_private.school_chat_threads (student_uid, school_id);

CREATE TABLE IF NOT EXISTS sefta_private.school_chat_releases (
  message_path text PRIMARY KEY,
  released_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
