-- What the school-file service and the media service need so that their whole logic sits in the database
-- (definitions/32_files/file_calls.sql), whichever carrier moves the bytes: the local server (its own folders) or,
-- on a hosted project, the Edge Functions (the two private buckets below, reached with the service key only).
--
-- Upload tickets: the storage key under which a carrier may store the bytes of one upload, handed to the caller
-- whose upload was judged admissible and taken again when the upload is recorded, so a recorded file always points
-- at bytes its own uploader stored.
CREATE TABLE IF NOT EXISTS sefta_private.file_upload_tickets (
  blob_key   text        PRIMARY KEY,
  service    text        NOT NULL CHECK (service IN ('files', 'media')),
  uid        uuid        NOT NULL,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX IF NOT EXISTS file_upload_tickets_created_idx ON sefta_private.file_upload_tickets (created_at);

-- Signed links to school files: only the SHA-256 of each link's token is kept, with the file and the link's end.
CREATE TABLE IF NOT EXISTS sefta_private.school_file_links (
  token_hash bytea       PRIMARY KEY,
  file_key   text        NOT NULL,
  expires_at timestamptz NOT NULL
);
CREATE INDEX IF NOT EXISTS school_file_links_expiry_idx ON sefta_private.school_file_links (expires_at);

REVOKE ALL ON sefta_private.file_upload_tickets, sefta_private.school_file_links FROM PUBLIC, anon, authenticated;

-- The hosted carriers' byte stores: private, no rule for the API roles (only the service role reaches them).
INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
VALUES ('sefta-school-files', 'sefta-school-files', false, 26214400, NULL),
       ('sefta-media', 'sefta-media', false, 20971520, NULL)
ON CONFLICT (id) DO NOTHING;
