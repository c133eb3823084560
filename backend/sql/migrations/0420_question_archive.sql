-- The exam committees' archive of past exam papers: one row per exam of a teacher's course and academic year, its
-- pages being image entries of the record. The rows live outside the document table; only the procedures of
-- definitions/97_questions/20_question_archive.sql read and write them, and they check the committee and its schools.

CREATE TABLE IF NOT EXISTS sefta_private.exam_question_archive (
  document_id text PRIMARY KEY,
  school_id text NOT NULL,
  data jsonb NOT NULL,
  created_by uuid,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  updated_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE INDEX IF NOT EXISTS exam_question_archive_school_idx ON sefta_private.exam_question_archive (school_id);
