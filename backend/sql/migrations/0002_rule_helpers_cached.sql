-- The rule helpers again, with the same meaning, as plpgsql: a plpgsql function keeps the plan of its
-- query across calls, while a SECURITY DEFINER SQL function is planned anew on every call. Rules call
-- these helpers on every read (REST, realtime's per-subscriber reads), so the plan cache matters.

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

CREATE OR REPLACE FUNCTION sefta_private.caller_is_active() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
BEGIN
  IF v_uid IS NULL THEN
    RETURN false;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM auth.users u
                  WHERE u.id = v_uid
                    AND u.deleted_at IS NULL
                    AND (u.banned_until IS NULL OR u.banned_until <= now())) THEN
    RETURN false;
  END IF;
  RETURN coalesce(sefta_private.caller_profile() -> 'isActive', 'true'::jsonb) <> 'false'::jsonb;
END
$$;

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

CREATE OR REPLACE FUNCTION sefta_private.caller_school_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.profile_school_ids(coalesce(sefta_private.caller_profile(), '{}'::jsonb));
END
$$;

REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA sefta_private FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.caller_profile(), sefta_private.caller_is_active(), sefta_private.caller_role(),
  sefta_private.is_super_admin(), sefta_private.caller_school_ids() TO authenticated, service_role;
