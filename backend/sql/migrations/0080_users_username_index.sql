-- The lower-cased username of users records, for the commit-time check that a username names one
-- live users record whatever its letter case (definitions/80_student_accounts).

CREATE INDEX IF NOT EXISTS sefta_users_username_idx ON public.sefta_documents ((lower(btrim(data ->> 'username'))))
  WHERE collection_path = 'users';
