-- Helpers for the rules, in schema sefta_private (not exposed over REST). They read the caller's
-- own profile with the definer's rights, so a rule never depends on what the caller may read.
-- Policies call them as (SELECT fn()) so each is evaluated once per statement. The helpers the rules
-- call on every read are plpgsql: a plpgsql function keeps the plan of its query across calls, while
-- a SECURITY DEFINER SQL function is planned anew on every call (REST reads and realtime's
-- per-subscriber reads call them all the time).

-- The data of the caller's live users/<auth.uid()> document, or null.
CREATE OR REPLACE FUNCTION sefta_private.caller_profile() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_data jsonb;
BEGIN
  IF v_uid IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT d.data INTO v_data
    FROM public.sefta_documents d
   WHERE d.collection_path = 'users'
     AND d.document_id = v_uid::text
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_data;
END
$$;

-- The caller may act at all: a signed-in auth user that exists, is neither banned nor deleted, does
-- not use the blocked sign-in e-mail of the deployment settings, and whose profile does not say
-- isActive false.
CREATE OR REPLACE FUNCTION sefta_private.caller_is_active() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_email text;
BEGIN
  IF v_uid IS NULL THEN
    RETURN false;
  END IF;
  SELECT lower(coalesce(u.email, '')) INTO v_email
    FROM auth.users u
   WHERE u.id = v_uid
     AND u.deleted_at IS NULL
     AND (u.banned_until IS NULL OR u.banned_until <= now());
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF v_email <> '' AND EXISTS (SELECT 1 FROM sefta_private.deployment_settings s
                                WHERE s.key = 'blocked_sign_in_email'
                                  AND lower(sefta_private.trim_ws(s.value)) = v_email) THEN
    RETURN false;
  END IF;
  RETURN coalesce(sefta_private.caller_profile() -> 'isActive', 'true'::jsonb) <> 'false'::jsonb;
END
$$;

-- The caller's role string from their profile ('' when none).
CREATE OR REPLACE FUNCTION sefta_private.caller_role() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN coalesce(sefta_private.caller_profile() ->> 'role', '');
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.is_super_admin() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.caller_is_active() AND sefta_private.caller_role() = 'superAdmin';
END
$$;

-- The school ids a profile covers: schoolIds (in order, empty texts skipped), schoolId, then the
-- schoolId of each assignment; each once. Texts are not trimmed.
-- plpgsql, so its query is planned once per session rather than at every call (a SQL function
-- with its own search_path is never inlined and is planned anew each time it runs).
CREATE OR REPLACE FUNCTION sefta_private.profile_school_ids(p_profile jsonb) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_ids text[];
BEGIN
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
  SELECT coalesce(array_agg(id ORDER BY pos), '{}') INTO v_ids FROM firsts;
  RETURN v_ids;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_school_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.profile_school_ids(coalesce(sefta_private.caller_profile(), '{}'::jsonb));
END
$$;

-- True when school_id is one of the caller's schools.
-- A rule on a list tests the row in place instead (document_id = ANY ((SELECT caller_school_ids())::text[])),
-- so the caller's schools are read once per statement.
CREATE OR REPLACE FUNCTION sefta_private.in_caller_schools(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> '' AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- The first segment of a collection path: the collection whose rules apply.
CREATE OR REPLACE FUNCTION sefta_private.collection_of(p_collection_path text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT split_part(p_collection_path, '/', 1)
$$;

-- created_at belongs to the server: set on insert, never changed afterwards (trigger in 20_table_rules.sql).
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

-- Collections that only server procedures write (payments, their correction records, closings): a signed-in or
-- anonymous caller's direct insert, update or delete is refused with the Arabic message given as the trigger's
-- argument; the procedures run with the definer's rights and pass.
CREATE OR REPLACE FUNCTION sefta_private.refuse_direct_writes() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF current_user IN ('authenticated', 'anon') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = coalesce(TG_ARGV[0], 'لا تُكتب هذه السجلات مباشرة');
  END IF;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.refuse_direct_writes() FROM PUBLIC, anon;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_profile(), sefta_private.caller_is_active(), sefta_private.caller_role(),
  sefta_private.is_super_admin(), sefta_private.profile_school_ids(jsonb), sefta_private.caller_school_ids(),
  sefta_private.in_caller_schools(text), sefta_private.collection_of(text), sefta_private.keep_created_at()
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.caller_profile(), sefta_private.caller_is_active(), sefta_private.caller_role(),
  sefta_private.is_super_admin(), sefta_private.profile_school_ids(jsonb), sefta_private.caller_school_ids(),
  sefta_private.in_caller_schools(text), sefta_private.collection_of(text), sefta_private.keep_created_at()
  TO authenticated, service_role;
