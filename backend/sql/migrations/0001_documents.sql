-- The one document table, its indexes and the access-rule mechanism.
--
-- Access model: row-level security is on and forced. anon has no rights on the table at all.
-- authenticated callers pass two kinds of policy:
--   * restrictive policies every row must pass: the caller's account is active;
--   * permissive policies, one or more per collection (the first segment of collection_path),
--     of which at least one must pass. A collection without a policy is closed.
-- The system administrator (role superAdmin in the caller's own users document) passes everywhere.
-- service_role bypasses row-level security (it is the server's own key, never shipped to clients).
-- Later migrations add the policies of the collections they own, using the helpers below.

CREATE TABLE IF NOT EXISTS public.sefta_documents (
  path text PRIMARY KEY,
  collection_path text NOT NULL,
  document_id text NOT NULL,
  data jsonb NOT NULL DEFAULT '{}'::jsonb,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  updated_at timestamptz,
  -- The row key is always made of the collection path and the id: a row cannot squat another
  -- collection's key (rules decide by collection_path).
  CONSTRAINT sefta_documents_path_check CHECK (path = collection_path || '/' || document_id),
  CONSTRAINT sefta_documents_id_check CHECK (document_id <> '' AND collection_path <> '')
);

CREATE UNIQUE INDEX IF NOT EXISTS sefta_documents_collection_document_idx
  ON public.sefta_documents (collection_path, document_id);
CREATE INDEX IF NOT EXISTS sefta_documents_collection_created_idx
  ON public.sefta_documents (collection_path, created_at, document_id);
CREATE INDEX IF NOT EXISTS sefta_documents_data_idx
  ON public.sefta_documents USING gin (data jsonb_path_ops);

ALTER TABLE public.sefta_documents ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.sefta_documents FORCE ROW LEVEL SECURITY;

REVOKE ALL ON public.sefta_documents FROM PUBLIC, anon, authenticated;
GRANT SELECT, DELETE ON public.sefta_documents TO authenticated;
GRANT INSERT (path, collection_path, document_id, data, updated_at),
      UPDATE (path, collection_path, document_id, data, updated_at)
  ON public.sefta_documents TO authenticated;
GRANT ALL ON public.sefta_documents TO service_role;

-- Procedures are granted one by one: nothing new is executable by everyone. (Per-schema default
-- privileges cannot take back the global EXECUTE for PUBLIC, hence the global form; the second line
-- takes back what a hosted project's defaults grant to its API roles in public.) Every migration
-- still revokes and grants each of its functions explicitly, so the rule does not rest on defaults.
ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE EXECUTE ON FUNCTIONS FROM anon, authenticated;

CREATE SCHEMA IF NOT EXISTS sefta_private;
REVOKE ALL ON SCHEMA sefta_private FROM PUBLIC;

-- created_at belongs to the server: set on insert, never changed afterwards.
CREATE OR REPLACE FUNCTION sefta_private.keep_created_at() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    NEW.created_at := clock_timestamp();
  ELSE
    NEW.created_at := OLD.created_at;
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_created_at ON public.sefta_documents;
CREATE TRIGGER sefta_documents_created_at BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW EXECUTE FUNCTION sefta_private.keep_created_at();

-- Helpers for the rules. They read the caller's own profile with the definer's rights, so a rule
-- never depends on what the caller may read. Policies call them as (SELECT fn()) so each is
-- evaluated once per statement.
GRANT USAGE ON SCHEMA sefta_private TO authenticated, service_role;
REVOKE ALL ON ALL TABLES IN SCHEMA sefta_private FROM PUBLIC, anon, authenticated;

-- The data of the caller's live users/<auth.uid()> document, or null.
CREATE OR REPLACE FUNCTION sefta_private.caller_profile() RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data
    FROM public.sefta_documents d
   WHERE d.collection_path = 'users'
     AND d.document_id = auth.uid()::text
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- The caller may act at all: a signed-in auth user that exists, is not banned or deleted, and whose
-- profile does not say isActive false.
CREATE OR REPLACE FUNCTION sefta_private.caller_is_active() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT auth.uid() IS NOT NULL
     AND EXISTS (SELECT 1 FROM auth.users u
                  WHERE u.id = auth.uid()
                    AND u.deleted_at IS NULL
                    AND (u.banned_until IS NULL OR u.banned_until <= now()))
     AND coalesce(sefta_private.caller_profile() -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
$$;

-- The caller's role string from their profile ('' when none).
CREATE OR REPLACE FUNCTION sefta_private.caller_role() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(sefta_private.caller_profile() ->> 'role', '')
$$;

CREATE OR REPLACE FUNCTION sefta_private.is_super_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.caller_is_active() AND sefta_private.caller_role() = 'superAdmin'
$$;

-- The school ids a profile covers: schoolIds (in order, empty texts skipped), schoolId, then the
-- schoolId of each assignment; each once. Texts are not trimmed.
CREATE OR REPLACE FUNCTION sefta_private.profile_school_ids(p_profile jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  WITH ids AS (
    SELECT e.value AS id, 1 AS grp, e.ord
      FROM jsonb_array_elements_text(CASE WHEN jsonb_typeof(p_profile -> 'schoolIds') = 'array'
                                          THEN p_profile -> 'schoolIds' ELSE '[]'::jsonb END)
           WITH ORDINALITY AS e(value, ord)
    UNION ALL
    SELECT p_profile ->> 'schoolId', 2, 1
     WHERE jsonb_typeof(p_profile -> 'schoolId') IN ('string', 'number')
    UNION ALL
    SELECT a.value ->> 'schoolId', 3, a.ord
      FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_profile -> 'assignments') = 'array'
                                     THEN p_profile -> 'assignments' ELSE '[]'::jsonb END)
           WITH ORDINALITY AS a(value, ord)
     WHERE jsonb_typeof(a.value) = 'object'
  ), firsts AS (
    SELECT id, min(grp * 1000000 + ord) AS pos FROM ids WHERE coalesce(id, '') <> '' GROUP BY id
  )
  SELECT coalesce(array_agg(id ORDER BY pos), '{}') FROM firsts
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_school_ids() RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.profile_school_ids(coalesce(sefta_private.caller_profile(), '{}'::jsonb))
$$;

-- True when school_id is one of the caller's schools.
CREATE OR REPLACE FUNCTION sefta_private.in_caller_schools(p_school_id text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT p_school_id IS NOT NULL AND p_school_id <> '' AND p_school_id = ANY (sefta_private.caller_school_ids())
$$;

-- The first segment of a collection path: the collection whose rules apply.
CREATE OR REPLACE FUNCTION sefta_private.collection_of(p_collection_path text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT split_part(p_collection_path, '/', 1)
$$;

REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA sefta_private FROM PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA sefta_private TO authenticated, service_role;

DROP POLICY IF EXISTS sefta_active_accounts_only ON public.sefta_documents;
CREATE POLICY sefta_active_accounts_only ON public.sefta_documents AS RESTRICTIVE FOR ALL TO authenticated
  USING ((SELECT sefta_private.caller_is_active()))
  WITH CHECK ((SELECT sefta_private.caller_is_active()));

DROP POLICY IF EXISTS sefta_super_admin_all ON public.sefta_documents;
CREATE POLICY sefta_super_admin_all ON public.sefta_documents AS PERMISSIVE FOR ALL TO authenticated
  USING ((SELECT sefta_private.is_super_admin()))
  WITH CHECK ((SELECT sefta_private.is_super_admin()));
