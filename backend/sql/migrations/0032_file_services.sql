-- The tables of the school-file service and the media service: the keys they hand out, mapped to the
-- storage keys of the bytes on disk, and whose the files are. Clients never reach the tables; the
-- functions the services call are definitions/32_files.

CREATE TABLE IF NOT EXISTS sefta_private.school_files (
  key text PRIMARY KEY,
  school_id text NOT NULL,
  kind text NOT NULL CHECK (kind IN ('lesson', 'plan', 'resultTemplate')),
  name text NOT NULL,
  content_type text NOT NULL,
  size_bytes bigint NOT NULL,
  blob_key text NOT NULL,
  uploaded_by uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX IF NOT EXISTS school_files_school_idx ON sefta_private.school_files (school_id, created_at);

CREATE TABLE IF NOT EXISTS sefta_private.media_objects (
  key text PRIMARY KEY,
  content_type text NOT NULL,
  size_bytes bigint NOT NULL,
  blob_key text NOT NULL,
  uploaded_by uuid NOT NULL,
  uploader_school_ids text[] NOT NULL DEFAULT '{}',
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
