-- What the storage quotas add up (definitions/32_files): the bytes one account uploaded and the bytes of the photos
-- uploaded by a school's staff, each read by an index instead of the whole table at every upload.

CREATE INDEX IF NOT EXISTS school_files_uploader_idx ON sefta_private.school_files (uploaded_by);
CREATE INDEX IF NOT EXISTS media_objects_uploader_idx ON sefta_private.media_objects (uploaded_by);
CREATE INDEX IF NOT EXISTS media_objects_schools_idx ON sefta_private.media_objects USING gin (uploader_school_ids);
