-- Merge writes of users records are judged by the record they lead to.
--
-- A merge (sefta_merge_document_v1, or any INSERT … ON CONFLICT (path) DO UPDATE) proposes for
-- insertion a row holding only the keys it writes. The guard judged that partial row as if it were
-- the whole record, so the keys it left out counted as removed: a user's merge of one harmless key
-- into their own record was refused for "role", and a manager's merge into a teacher or student
-- record of their school failed the insert rule and the read rule, which saw no role and no school.
-- Now, as for students (0070), the stored record decides: the guard judges the stored record with
-- the written keys over it, and the manager rules get an insert-check fallback and an extra read
-- rule on the same merged record. The update the upsert then makes is judged on the real result by
-- the guard and the update rules as before, so every guarded key keeps its rule.

-- The record a merge of p_data into the live users row at p_path leads to (p_data alone when there
-- is none).
CREATE OR REPLACE FUNCTION sefta_private.users_merge_result(p_path text, p_data jsonb) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT CASE WHEN jsonb_typeof(s.data) = 'object' AND jsonb_typeof(p_data) = 'object' THEN s.data || p_data ELSE p_data END
    FROM (SELECT sefta_private.users_record_data(p_path) AS data) s
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.users_merge_result(text, jsonb) FROM PUBLIC, anon, authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.users_merge_result(text, jsonb) TO authenticated, service_role;

CREATE OR REPLACE FUNCTION sefta_private.guard_users_record() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_old jsonb;
  v_new jsonb;
  v_uid text := auth.uid()::text;
  v_level text;
  v_key text;
  v_value text;
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;

  IF TG_OP = 'DELETE' THEN
    IF OLD.collection_path = 'users' AND NOT sefta_private.is_super_admin() THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = 'حذف حسابات المستخدمين من صلاحية مدير النظام فقط';
    END IF;
    RETURN OLD;
  END IF;

  IF NEW.collection_path <> 'users' AND (TG_OP = 'INSERT' OR OLD.collection_path <> 'users') THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.path <> OLD.path THEN
    IF NOT sefta_private.is_super_admin() THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن نقل حساب مستخدم إلى مسار آخر';
    END IF;
    RETURN NEW;
  END IF;

  -- The stored record, and the record the write leads to. An insert that meets a stored live row is
  -- an upsert: a merge proposes only the keys it writes, so it is judged by the stored record with
  -- those keys written over it (keys it does not name stay as stored). The update that follows is
  -- judged again on the row it really makes (a whole replacement, or keys a merge removes).
  IF TG_OP = 'UPDATE' THEN
    v_old := OLD.data;
    IF coalesce(v_old -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
      v_old := NULL;
    END IF;
    v_new := NEW.data;
  ELSE
    v_old := sefta_private.users_record_data(NEW.path);
    v_new := CASE WHEN jsonb_typeof(v_old) = 'object' THEN v_old || NEW.data ELSE NEW.data END;
  END IF;

  IF sefta_private.is_super_admin() THEN
    v_level := 'admin';
  ELSIF sefta_private.caller_manages_user_record(NEW.document_id, v_new)
        AND (v_old IS NULL OR sefta_private.caller_manages_user_record(NEW.document_id, v_old)) THEN
    v_level := 'manager';
  ELSIF v_uid IS NOT NULL AND NEW.document_id = v_uid THEN
    v_level := 'self';
  ELSE
    v_level := 'none';
  END IF;

  FOREACH v_key IN ARRAY sefta_private.users_guarded_keys() LOOP
    IF nullif(v_old -> v_key, 'null'::jsonb) IS NOT DISTINCT FROM nullif(v_new -> v_key, 'null'::jsonb) THEN
      CONTINUE;
    END IF;
    IF v_level = 'admin'
       OR (v_level = 'manager' AND NOT v_key = ANY (sefta_private.users_manager_fixed_keys()))
       OR (v_level = 'self' AND sefta_private.users_self_change_allowed(v_key, v_old, v_new, NEW.document_id)) THEN
      CONTINUE;
    END IF;
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = format('لا يحق لك تغيير الحقل "%s" في حساب المستخدم', v_key),
      DETAIL = format('users/%s: the field %s is changed only by those entitled to manage this account', NEW.document_id, v_key);
  END LOOP;

  -- A username or login e-mail names one account only: the sign-in lookup must not find two.
  FOREACH v_key IN ARRAY ARRAY['username', 'email'] LOOP
    IF jsonb_typeof(v_new -> v_key) = 'string'
       AND (v_old IS NULL OR (v_old -> v_key) IS DISTINCT FROM (v_new -> v_key)) THEN
      v_value := v_new ->> v_key;
      IF v_value <> '' AND sefta_private.users_identifier_taken(v_key, v_value, NEW.path) THEN
        RAISE EXCEPTION USING ERRCODE = '23505',
          MESSAGE = CASE WHEN v_key = 'username' THEN format('اسم المستخدم "%s" مستخدم لحساب آخر', v_value)
                         ELSE format('البريد "%s" مستخدم لحساب آخر', v_value) END;
      END IF;
    END IF;
  END LOOP;
  RETURN NEW;
END
$$;

-- CREATE OR REPLACE keeps the grants of 0053 (none for the API roles; the trigger runs it).
REVOKE EXECUTE ON FUNCTION sefta_private.guard_users_record() FROM PUBLIC, anon, authenticated;

-- A manager's merge proposal (no role, or no school key: stored teacher and student records carry
-- both) is judged by the merged record. For a stored row the merged record is the row itself, so
-- these rules never let a manager read or write more than the rules of 0051 on whole records.
DROP POLICY IF EXISTS sefta_users_read_merge_proposal ON public.sefta_documents;
CREATE POLICY sefta_users_read_merge_proposal ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'users'
         AND (SELECT sefta_private.caller_role()) = 'manager'
         AND NOT (data ? 'role' AND data ?| ARRAY['schoolId', 'schoolIds', 'assignments'])
         AND sefta_private.caller_manages_user_record(document_id, sefta_private.users_merge_result(path, data)));

DROP POLICY IF EXISTS sefta_users_insert_managed ON public.sefta_documents;
CREATE POLICY sefta_users_insert_managed ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'users'
              AND (sefta_private.caller_manages_user_record(document_id, data)
                   OR sefta_private.caller_manages_user_record(document_id, sefta_private.users_merge_result(path, data))));
