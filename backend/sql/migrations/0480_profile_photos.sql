-- The photos the profile-photo server function keeps (kind, id): an original and a "profile" variant with their
-- content types, who stored them and, once a record refers to the photo, the school of that record. Photos are never
-- kept in the document table. Only the functions of definitions/95_distinguished read and write this table.

CREATE TABLE IF NOT EXISTS sefta_private.profile_photos (
  kind text NOT NULL,
  id text NOT NULL,
  original bytea NOT NULL,
  original_type text NOT NULL,
  profile bytea NOT NULL,
  profile_type text NOT NULL,
  created_by uuid NOT NULL,
  school_id text,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (kind, id)
);

-- The students who have been shown their school's Instagram invitation since it was last switched on.
CREATE TABLE IF NOT EXISTS sefta_private.instagram_prompts_seen (
  school_id text NOT NULL,
  user_id uuid NOT NULL,
  round text NOT NULL,
  seen_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (school_id, user_id)
);

-- The moment each school's Instagram invitation was last switched on: a student who has seen it since is not shown
-- it again until it is switched off and on once more.
CREATE TABLE IF NOT EXISTS sefta_private.instagram_rounds (
  school_id text PRIMARY KEY,
  started_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
