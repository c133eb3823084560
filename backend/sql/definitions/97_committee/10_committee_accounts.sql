-- The exam committees' accounts: users records with role examCommittee, made and kept by the system administrator.
--
--   sefta_exam_committee_create_v1(...)        the sign-in account and its committee record in one transaction, with
--                                              the chosen schools expanded over their school groups
--   sefta_exam_committee_set_scope_v1(id, ids) the committee's schools, expanded over their school groups
--
-- Both are refused to everybody but an active system administrator. The committee's other settings (isActive and
-- teacherPortalEnabled) are written by the administrator through the document layer: isActive is a guarded key of
-- users records (50_accounts), and the guard below keeps teacherPortalEnabled, teacherPortalUpdatedAt and scopeSource
-- for the administrator alone, so a committee can neither show itself to teachers again nor change its own scope.
--
-- A school group lives in the school records (85_schools): linkedSchoolRootId names the root, linkedSchoolIds the
-- members. The scope of a chosen school is its group: its own member list and itself, or, when it names another root
-- that exists and lists members, the root's list, the school and the root. The stored names are the distinct
-- non-empty names of the expanded schools (name, else schoolName, else the id itself), so the two lists pair by
-- position only while every school has a name of its own.
--
-- The committee reads the monthly plan edit requests addressed to it (committeeUid is its own id): its home counts
-- the pending ones.

-- The data of the live school record with this id (null when there is none).
CREATE OR REPLACE FUNCTION sefta_private.committee_school_data(p_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data FROM public.sefta_documents d
   WHERE d.path = 'schools/' || p_id AND d.collection_path = 'schools'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- The texts of an array in order, each once (blanks dropped).
CREATE OR REPLACE FUNCTION sefta_private.committee_distinct(p_ids text[]) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(array_agg(t ORDER BY first_at), '{}'::text[])
    FROM (SELECT t, min(n) AS first_at
            FROM unnest(coalesce(p_ids, '{}'::text[])) WITH ORDINALITY AS x(t, n)
           WHERE t IS NOT NULL AND t <> ''
           GROUP BY t) y
$$;

-- The group of one school with the school in it (see the head of this file); blank gives none.
CREATE OR REPLACE FUNCTION sefta_private.committee_school_group(p_id text) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(sefta_private.trim_ws(p_id), '');
  v_school jsonb;
  v_root_id text;
  v_root jsonb;
  v_root_list text[];
BEGIN
  IF v_id = '' THEN
    RETURN '{}'::text[];
  END IF;
  v_school := coalesce(sefta_private.committee_school_data(v_id), '{}'::jsonb);
  v_root_id := sefta_private.school_root_of(v_school);
  IF v_root_id <> '' AND v_root_id <> v_id THEN
    v_root := sefta_private.committee_school_data(v_root_id);
    IF v_root IS NULL THEN
      -- A group whose root is gone is dissolved: the school's own list stands, without that root.
      RETURN sefta_private.committee_distinct(
        array_remove(sefta_private.text_list(v_school -> 'linkedSchoolIds'), v_root_id) || v_id);
    END IF;
    v_root_list := sefta_private.text_list(v_root -> 'linkedSchoolIds');
    IF cardinality(v_root_list) > 0 THEN
      RETURN sefta_private.committee_distinct(v_root_list || v_id || v_root_id);
    END IF;
  END IF;
  RETURN sefta_private.committee_distinct(sefta_private.text_list(v_school -> 'linkedSchoolIds') || v_id);
END
$$;

-- The stored scope of the chosen ids: {"schoolIds": the chosen ids (trimmed, each once) expanded over their groups,
-- "schoolNames": the distinct non-empty names of those schools in the same order}.
CREATE OR REPLACE FUNCTION sefta_private.committee_resolve_scope(p_chosen text[]) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_chosen text[] := '{}'::text[];
  v_ids text[] := '{}'::text[];
  v_names text[] := '{}'::text[];
  v_id text;
  v_data jsonb;
  v_name text;
BEGIN
  FOREACH v_id IN ARRAY coalesce(p_chosen, '{}'::text[]) LOOP
    v_chosen := v_chosen || coalesce(sefta_private.trim_ws(v_id), '');
  END LOOP;
  v_chosen := sefta_private.committee_distinct(v_chosen);
  FOREACH v_id IN ARRAY v_chosen LOOP
    v_ids := v_ids || sefta_private.committee_school_group(v_id);
  END LOOP;
  v_ids := sefta_private.committee_distinct(v_ids);
  FOREACH v_id IN ARRAY v_ids LOOP
    v_data := coalesce(sefta_private.committee_school_data(v_id), '{}'::jsonb);
    -- A present name decides, even a blank one (which names nothing); else schoolName; else the id.
    IF jsonb_typeof(v_data -> 'name') IS NOT NULL AND jsonb_typeof(v_data -> 'name') <> 'null' THEN
      v_name := sefta_private.trim_ws(sefta_private.record_text(v_data, 'name'));
    ELSIF jsonb_typeof(v_data -> 'schoolName') IS NOT NULL AND jsonb_typeof(v_data -> 'schoolName') <> 'null' THEN
      v_name := sefta_private.trim_ws(sefta_private.record_text(v_data, 'schoolName'));
    ELSE
      v_name := v_id;
    END IF;
    IF coalesce(v_name, '') <> '' AND NOT (v_name = ANY (v_names)) THEN
      v_names := v_names || v_name;
    END IF;
  END LOOP;
  RETURN jsonb_build_object('schoolIds', to_jsonb(v_ids), 'schoolNames', to_jsonb(v_names));
END
$$;

-- A JSON list of chosen school ids (null: none); anything else is refused.
CREATE OR REPLACE FUNCTION sefta_private.committee_chosen_ids(p_school_ids jsonb) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_school_ids IS NULL OR jsonb_typeof(p_school_ids) = 'null' THEN
    RETURN '{}'::text[];
  END IF;
  IF jsonb_typeof(p_school_ids) <> 'array' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة المدارس غير صالحة';
  END IF;
  IF jsonb_array_length(p_school_ids) > 500 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عدد المدارس المحددة أكبر من المسموح';
  END IF;
  RETURN sefta_private.text_list(p_school_ids);
END
$$;

-- True when a users record is an exam committee's (its role, or the refinements the sign-in routes by).
CREATE OR REPLACE FUNCTION sefta_private.is_committee_record(p_data jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(sefta_private.trim_ws(sefta_private.record_text(p_data, 'role')) = 'examCommittee', false)
      OR coalesce(sefta_private.record_text(p_data, 'accountType') = 'examCommittee', false)
      OR coalesce(sefta_private.record_text(p_data, 'appRole') = 'examCommittee', false)
      OR coalesce(p_data -> 'committeeAccount' = 'true'::jsonb, false)
$$;

-- ---------------------------------------------------------------------------------------------
-- A new committee: the sign-in account with the typed password (never stored in a document) and its users record,
-- through the administrator's account creation (one transaction: a refused or failed step leaves nothing made).
--   p_full_name  the name of the committee's person in charge (required)
--   p_username   the sign-in name (trimmed, lower-cased; free in every letter case)
--   p_email      the sign-in e-mail the program made from the username
--   p_password   at least 6 characters after trimming
--   p_school_ids the chosen schools (a JSON list; none is allowed), expanded over their groups
-- Answers {"uid", "schoolIds", "schoolNames"}.
CREATE OR REPLACE FUNCTION public.sefta_exam_committee_create_v1(p_full_name text, p_username text, p_email text,
                                                                 p_password text, p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_name text := coalesce(sefta_private.trim_ws(p_full_name), '');
  v_username text := lower(coalesce(sefta_private.trim_ws(p_username), ''));
  v_email text := lower(coalesce(sefta_private.trim_ws(p_email), ''));
  v_password text := coalesce(sefta_private.trim_ws(p_password), '');
  v_scope jsonb;
  v_made jsonb;
BEGIN
  PERFORM sefta_private.require_super_admin('إدارة اللجان الامتحانية لمدير النظام فقط');
  IF v_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم مسؤول اللجنة';
  END IF;
  IF v_username = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المستخدم';
  END IF;
  IF char_length(v_password) < 6 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'كلمة المرور يجب ألا تقل عن 6 أحرف';
  END IF;
  IF v_email !~ '^[^@[:space:]]+@[^@[:space:]]+$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بريد الدخول غير صالح';
  END IF;
  v_scope := sefta_private.committee_resolve_scope(sefta_private.committee_chosen_ids(p_school_ids));
  v_made := sefta_private.admin_create_user_account(
    v_email, v_password,
    jsonb_build_object('fullName', v_name, 'name', v_name, 'username', v_username,
                       'role', 'examCommittee', 'appRole', 'examCommittee', 'accountType', 'examCommittee',
                       'isActive', true, 'teacherPortalEnabled', true, 'mustChangePassword', false,
                       'schoolIds', v_scope -> 'schoolIds', 'schoolNames', v_scope -> 'schoolNames',
                       'committeeAccount', true, 'scopeSource', 'linkedSchools'),
    false);
  RETURN jsonb_build_object('uid', v_made ->> 'uid', 'schoolIds', v_scope -> 'schoolIds', 'schoolNames', v_scope -> 'schoolNames');
END
$$;

-- The schools of a committee: the chosen ids (a JSON list; empty keeps the account, active as it was, without a
-- school) expanded over their groups. Only a committee's record is changed. Answers {"schoolIds", "schoolNames"}.
CREATE OR REPLACE FUNCTION public.sefta_exam_committee_set_scope_v1(p_account_id text, p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(sefta_private.trim_ws(p_account_id), '');
  v_data jsonb;
  v_scope jsonb;
BEGIN
  PERFORM sefta_private.require_super_admin('إدارة اللجان الامتحانية لمدير النظام فقط');
  IF v_id = '' OR position('/' IN v_id) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف حساب اللجنة غير صالح';
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.path = 'users/' || v_id AND d.collection_path = 'users'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'حساب اللجنة غير موجود';
  END IF;
  IF NOT sefta_private.is_committee_record(v_data) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'هذا الحساب ليس حساب لجنة امتحانية';
  END IF;
  v_scope := sefta_private.committee_resolve_scope(sefta_private.committee_chosen_ids(p_school_ids));
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('role', 'examCommittee', 'appRole', 'examCommittee', 'accountType', 'examCommittee',
                                             'committeeAccount', true, 'schoolIds', v_scope -> 'schoolIds',
                                             'schoolNames', v_scope -> 'schoolNames', 'scopeSource', 'linkedSchools',
                                             'updatedAt', sefta_private.iso_utc_text(clock_timestamp())),
         updated_at = clock_timestamp()
   WHERE d.path = 'users/' || v_id;
  RETURN v_scope;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The administrator's keys of a users record beyond the guarded ones of 50_accounts: whether teachers see a
-- committee, when that last changed, and where its scope came from. Runs with the caller's rights, so that
-- current_user tells who writes (the server's own procedures pass).
CREATE OR REPLACE FUNCTION sefta_private.guard_committee_keys() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_old jsonb;
  v_new jsonb;
  v_key text;
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    v_old := CASE WHEN coalesce(OLD.data -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN NULL ELSE OLD.data END;
    v_new := NEW.data;
  ELSE
    -- An insert that meets a stored row is a merge: judged by the stored record with the written keys over it.
    v_old := sefta_private.users_record_data(NEW.path);
    v_new := CASE WHEN jsonb_typeof(v_old) = 'object' THEN v_old || NEW.data ELSE NEW.data END;
  END IF;
  FOREACH v_key IN ARRAY ARRAY['teacherPortalEnabled', 'teacherPortalUpdatedAt', 'scopeSource'] LOOP
    IF nullif(v_old -> v_key, 'null'::jsonb) IS DISTINCT FROM nullif(v_new -> v_key, 'null'::jsonb)
       AND NOT coalesce(sefta_private.is_super_admin(), false) THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = format('لا يحق لك تغيير الحقل "%s" في حساب المستخدم', v_key),
        DETAIL = format('users/%s: the field %s is changed by the system administrator only', NEW.document_id, v_key);
    END IF;
  END LOOP;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_users_committee_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_users_committee_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'users') EXECUTE FUNCTION sefta_private.guard_committee_keys();

-- ---------------------------------------------------------------------------------------------
-- Reads

DROP POLICY IF EXISTS sefta_committee_read_own_edit_requests ON public.sefta_documents;
CREATE POLICY sefta_committee_read_own_edit_requests ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_monthly_plan_edit_requests'
         AND jsonb_typeof(data -> 'committeeUid') = 'string'
         AND data ->> 'committeeUid' = (SELECT sefta_private.caller_committee_uid()));

-- ---------------------------------------------------------------------------------------------
-- What a teacher sees of the committees: for each of the calling teacher's schools (its schoolIds, its schoolId,
-- its assignments' schoolId) the committees that are active, shown to teachers and linked to that school, as
-- [{"schoolId", "schoolName", "committeeNames", "committees": [{"uid", "name"}]}] sorted by school name. A teacher
-- never reads the committees' records themselves; nobody else calls this.
CREATE OR REPLACE FUNCTION public.sefta_exam_committee_links_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_profile jsonb;
  v_assignments jsonb;
  v_schools text[];
  v_school text;
  v_school_name text;
  v_names text[];
  v_committees jsonb;
  v_name text;
  v_links jsonb := '[]'::jsonb;
  r record;
BEGIN
  IF auth.uid() IS NULL OR NOT coalesce(sefta_private.caller_is_active(), false)
     OR coalesce(sefta_private.caller_role(), '') <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'روابط اللجان الامتحانية للمدرسين فقط';
  END IF;
  v_profile := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_assignments := CASE WHEN jsonb_typeof(v_profile -> 'assignments') = 'array' THEN v_profile -> 'assignments' ELSE '[]'::jsonb END;
  v_schools := sefta_private.committee_distinct(
    sefta_private.text_list(v_profile -> 'schoolIds')
    || coalesce(sefta_private.trim_ws(sefta_private.record_text(v_profile, 'schoolId')), '')
    || coalesce((SELECT array_agg(coalesce(sefta_private.trim_ws(sefta_private.record_text(a.item, 'schoolId')), '') ORDER BY a.n)
                   FROM jsonb_array_elements(v_assignments) WITH ORDINALITY AS a(item, n)
                  WHERE jsonb_typeof(a.item) = 'object'), '{}'::text[]));
  FOREACH v_school IN ARRAY v_schools LOOP
    v_names := '{}'::text[];
    v_committees := '[]'::jsonb;
    FOR r IN SELECT d.document_id, d.data FROM public.sefta_documents d
              WHERE d.collection_path = 'users' AND d.data ->> 'role' = 'examCommittee'
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
                AND coalesce(d.data -> 'teacherPortalEnabled', 'true'::jsonb) <> 'false'::jsonb
                AND v_school = ANY (sefta_private.text_list(d.data -> 'schoolIds'))
              ORDER BY d.created_at, d.document_id LOOP
      IF jsonb_typeof(r.data -> 'fullName') IS NOT NULL AND jsonb_typeof(r.data -> 'fullName') <> 'null' THEN
        v_name := sefta_private.trim_ws(sefta_private.record_text(r.data, 'fullName'));
      ELSIF jsonb_typeof(r.data -> 'name') IS NOT NULL AND jsonb_typeof(r.data -> 'name') <> 'null' THEN
        v_name := sefta_private.trim_ws(sefta_private.record_text(r.data, 'name'));
      ELSE
        v_name := 'اللجنة الامتحانية';
      END IF;
      CONTINUE WHEN coalesce(v_name, '') = '';
      IF NOT (v_name = ANY (v_names)) THEN
        v_names := v_names || v_name;
      END IF;
      v_committees := v_committees || jsonb_build_array(jsonb_build_object(
        'uid', coalesce(nullif(sefta_private.record_text(r.data, 'uid'), ''), r.document_id), 'name', v_name));
    END LOOP;
    CONTINUE WHEN jsonb_array_length(v_committees) = 0;
    -- The school's name: the teacher's last assignment of it that names it, else its record, else its id.
    SELECT sefta_private.trim_ws(sefta_private.record_text(a.item, 'schoolName')) INTO v_school_name
      FROM jsonb_array_elements(v_assignments) WITH ORDINALITY AS a(item, n)
     WHERE jsonb_typeof(a.item) = 'object' AND sefta_private.trim_ws(sefta_private.record_text(a.item, 'schoolId')) = v_school
       AND sefta_private.trim_ws(sefta_private.record_text(a.item, 'schoolName')) <> ''
     ORDER BY a.n DESC LIMIT 1;
    IF coalesce(v_school_name, '') = '' THEN
      SELECT coalesce(nullif(sefta_private.trim_ws(sefta_private.record_text(d.data, 'name')), ''),
                      nullif(sefta_private.trim_ws(sefta_private.record_text(d.data, 'schoolName')), ''))
        INTO v_school_name
        FROM public.sefta_documents d
       WHERE d.path = 'schools/' || v_school AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    END IF;
    v_links := v_links || jsonb_build_array(jsonb_build_object(
      'schoolId', v_school, 'schoolName', coalesce(nullif(v_school_name, ''), v_school),
      'committeeNames', to_jsonb(v_names), 'committees', v_committees));
    v_school_name := NULL;
  END LOOP;
  RETURN coalesce((SELECT jsonb_agg(e ORDER BY e ->> 'schoolName' COLLATE "C") FROM jsonb_array_elements(v_links) AS e), '[]'::jsonb);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Rights

REVOKE EXECUTE ON FUNCTION sefta_private.committee_school_data(text), sefta_private.committee_distinct(text[]),
  sefta_private.committee_school_group(text), sefta_private.committee_resolve_scope(text[]),
  sefta_private.committee_chosen_ids(jsonb), sefta_private.is_committee_record(jsonb), sefta_private.guard_committee_keys()
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_exam_committee_create_v1(text, text, text, text, jsonb),
  public.sefta_exam_committee_set_scope_v1(text, jsonb), public.sefta_exam_committee_links_v1()
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_exam_committee_create_v1(text, text, text, text, jsonb),
  public.sefta_exam_committee_set_scope_v1(text, jsonb), public.sefta_exam_committee_links_v1()
  TO authenticated;
