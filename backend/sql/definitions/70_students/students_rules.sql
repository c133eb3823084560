-- Access rules of collection students (students/<store-made id>: one record per student; its id is
-- the studentId of every other collection and of the student's users record).
--
-- Reading:  the school's managers and the accounts department (role investor, founders included)
--           and monitors read the students of their own schools; teachers read the students of
--           their own sections only; a student reads their own record while it is not hidden; the
--           system administrator reads all (10_documents). An empty school list covers no school.
-- Writing:  managers and the accounts department (not founders, who only read) write the students
--           of their own schools: both the record as stored and the record as written must lie in
--           one of the caller's schools. Nobody else writes; a student never writes their record
--           (activity goes through its own procedure).
-- Deleting: the system administrator only. The register hides students by fields of the record.
-- Hidden students: a student whose record is hidden (isDeleted true) or removed, or whose profile
--           says studentSoftDeleted, passes no rule of any collection (restrictive policy below),
--           whatever their users record says about isActive.
-- platformPassword: the password issued with a student's app account is printed on login sheets, so
--           it stays retrievable, but never in the document that teachers, monitors, students and
--           the live feed see. A trigger takes it out of every write of a students record into
--           sefta_private.student_platform_passwords; the school's managers and the accounts
--           department read it through sefta_student_platform_passwords_v1.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- Each helper that reads the caller is its twin <helper>_of applied to current_caller() (see
-- 10_documents/10_rule_helpers.sql): the realtime checker calls the twins for all its subscriber groups at once.

-- The caller's role refined as the sign-in gate refines it: a founder profile gives 'founder'.
CREATE OR REPLACE FUNCTION sefta_private.caller_is_founder_of(p_caller sefta_private.caller) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_profile jsonb := coalesce((p_caller).profile, '{}'::jsonb);
  v_refined text;
BEGIN
  IF sefta_private.trim_ws(coalesce(v_profile ->> 'role', '')) = 'founder' OR v_profile -> 'isFounder' = 'true'::jsonb THEN
    RETURN true;
  END IF;
  v_refined := CASE WHEN v_profile ? 'appRole' AND jsonb_typeof(v_profile -> 'appRole') <> 'null' THEN v_profile ->> 'appRole'
                    WHEN v_profile ? 'accountType' AND jsonb_typeof(v_profile -> 'accountType') <> 'null' THEN v_profile ->> 'accountType'
                    ELSE '' END;
  RETURN sefta_private.trim_ws(coalesce(v_refined, '')) = 'founder';
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_is_founder() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_is_founder_of(v_caller);
END
$$;

-- The look-up behind caller_teacher_section_ids_of (below) for a teacher: the sections of the teacher's schools
-- whose record names the teacher are found through their teacherId index (migration 0571). Only the helpers with the
-- definer's rights (caller_teacher_section_ids) and the realtime server's own session call it, each with its search
-- path empty, so it runs without a definer and settings of its own (their switch cost more than its queries); every
-- name in it is qualified.
CREATE OR REPLACE FUNCTION sefta_private.teacher_section_ids_lookup(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_uid text := (p_caller).uid::text;
  v_profile jsonb;
  v_ids text[];
  v_schools text[];
BEGIN
  IF v_uid IS NULL OR sefta_private.caller_role_of(p_caller) <> 'teacher' THEN
    RETURN '{}';
  END IF;
  v_profile := coalesce((p_caller).profile, '{}'::jsonb);
  v_schools := sefta_private.caller_school_ids_of(p_caller);
  SELECT coalesce(array_agg(DISTINCT x.id), '{}') INTO v_ids
    FROM (
      SELECT a.value ->> k.key AS id
        FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_profile -> 'assignments') = 'array'
                                       THEN v_profile -> 'assignments' ELSE '[]'::jsonb END) AS a(value)
        CROSS JOIN (VALUES ('sectionId'), ('rosterSectionId')) AS k(key)
       WHERE jsonb_typeof(a.value) = 'object' AND jsonb_typeof(a.value -> k.key) = 'string'
      UNION
      -- teacherId is the teacher's id as a JSON text (what a containment of {"teacherId": uid} matched)
      SELECT s.document_id
        FROM public.sefta_documents s
       WHERE s.collection_path = 'sections'
         AND s.data ->> 'teacherId' = v_uid
         AND jsonb_typeof(s.data -> 'teacherId') = 'string'
         AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
         AND (s.data ->> 'schoolId') = ANY (v_schools)
    ) AS x
   WHERE coalesce(x.id, '') <> '';
  -- Subject sections stand for a roster section: its students are the teacher's too. Each section by its path (the
  -- path is the collection and the id, so path and id together are a section's): one key look-up each.
  SELECT v_ids || coalesce(array_agg(DISTINCT s.data ->> 'rosterSectionId'), '{}') INTO v_ids
    FROM unnest(v_ids) AS i(id)
    JOIN public.sefta_documents s ON s.path = 'sections/' || i.id AND s.document_id = i.id
   WHERE jsonb_typeof(s.data -> 'rosterSectionId') = 'string'
     AND s.data ->> 'rosterSectionId' <> ''
     AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_ids;
END
$$;

-- The sections whose students a teacher reads: the sections named in the teacher's assignments
-- (sectionId and rosterSectionId), the sections whose record names the teacher (teacherId), and
-- the roster section of each subject section among them. Empty for every other role: settled in plain SQL, which
-- PostgreSQL inlines where it is asked (the realtime checker asks it of every subscriber of a students change), so
-- only a teacher pays for the look-up of the sections.
CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_section_ids_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN (p_caller).uid IS NULL OR sefta_private.caller_role_of(p_caller) <> 'teacher' THEN '{}'::text[]
              ELSE sefta_private.teacher_section_ids_lookup(p_caller) END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_section_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_teacher_section_ids_of(v_caller);
END
$$;

-- True when a profile's role is 'student', surrounding white space aside. The role as stored is settled without
-- trimming (trim_ws runs as a function of its own with its own settings, a cost every student caller of every rule
-- and realtime group would pay).
CREATE OR REPLACE FUNCTION sefta_private.role_is_student(p_role text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_role = 'student' THEN true
              WHEN p_role IS NULL OR p_role NOT LIKE '%student%' THEN false
              ELSE sefta_private.trim_ws(p_role) = 'student' END
$$;

-- The student record of a signed-in student (the studentId of their profile), or null.
CREATE OR REPLACE FUNCTION sefta_private.caller_student_id_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN (p_caller).profile IS NULL
                   OR NOT sefta_private.role_is_student((p_caller).profile ->> 'role')
                   OR jsonb_typeof((p_caller).profile -> 'studentId') <> 'string'
                   OR (p_caller).profile ->> 'studentId' = '' THEN NULL
              ELSE (p_caller).profile ->> 'studentId' END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_student_id() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_student_id_of(v_caller);
END
$$;

-- The same when the role is exactly 'student' (untrimmed, as caller_role gives it), else null: one value per
-- statement for the rules that admit the role student to the rows of its own record (see the role-gated values
-- in 10_documents/10_rule_helpers.sql).
CREATE OR REPLACE FUNCTION sefta_private.caller_student_role_id_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_role_of(p_caller) = 'student' THEN sefta_private.caller_student_id_of(p_caller) END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_student_role_id() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_student_role_id_of(v_caller);
END
$$;

-- True when the caller is a student whose access is withdrawn: the profile says studentSoftDeleted,
-- or the linked student record is hidden, removed or missing (student_record_live, which callers_of looks up with
-- the profile). A caller value made without that look-up (student_record_live null) counts as withdrawn.
-- Plain SQL on the value, so it is inlined wherever it is asked (every rule's restrictive check, every realtime
-- subscriber group).
CREATE OR REPLACE FUNCTION sefta_private.caller_student_withdrawn(p_caller sefta_private.caller) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN (p_caller).profile IS NULL
                   OR NOT sefta_private.role_is_student((p_caller).profile ->> 'role') THEN false
              WHEN (p_caller).profile -> 'studentSoftDeleted' = 'true'::jsonb THEN true
              -- a student profile not yet linked to a record reads no student anyway
              WHEN sefta_private.caller_student_id_of(p_caller) IS NULL THEN false
              ELSE NOT coalesce((p_caller).student_record_live, false) END
$$;

-- The restrictive rule below asks this of every caller (through caller_may_act_of; the realtime checker of every
-- subscriber group of every change): a profile whose role does not even contain 'student' is settled here, without a call.
CREATE OR REPLACE FUNCTION sefta_private.caller_is_hidden_student_of(p_caller sefta_private.caller) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce((p_caller).profile ->> 'role', '') NOT LIKE '%student%' THEN false
              ELSE sefta_private.caller_student_withdrawn(p_caller) END
$$;

-- The procedures that refuse hidden students ask it: the role of the caller's live profile, one key look-up,
-- settles it for every caller who is no student, before the whole caller value is read.
CREATE OR REPLACE FUNCTION sefta_private.caller_is_hidden_student() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller;
BEGIN
  IF coalesce(sefta_private.caller_profile() ->> 'role', '') NOT LIKE '%student%' THEN
    RETURN false;
  END IF;
  v_caller := sefta_private.current_caller();
  RETURN sefta_private.caller_is_hidden_student_of(v_caller);
END
$$;

-- The caller may act at all and is no hidden student: the one restrictive rule every row and every write of a
-- signed-in caller passes (policy sefta_active_accounts_only below), so one reading of the caller per statement
-- settles both. The twin is the two twins together; the helper reads the caller once for them.
CREATE OR REPLACE FUNCTION sefta_private.caller_may_act_of(p_caller sefta_private.caller) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT sefta_private.caller_is_active_of(p_caller) AND NOT sefta_private.caller_is_hidden_student_of(p_caller)
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_may_act() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_may_act_of(v_caller);
END
$$;

-- True when the caller keeps the students of this school: a manager or the accounts department
-- (not a founder) whose schools include it.
-- The schools whose students the caller writes: a manager's or a non-founder investor's own schools
-- (empty ids left out), none for everyone else. The write rules call it once per statement as
-- (SELECT …), so a bulk write reads the caller's profile once, not once per row (and once in all:
-- role, founder mark and schools come from the one caller value).
CREATE OR REPLACE FUNCTION sefta_private.caller_student_keeper_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  IF sefta_private.caller_role_of(v_caller) IN ('manager', 'investor') AND NOT sefta_private.caller_is_founder_of(v_caller) THEN
    RETURN ARRAY(SELECT s FROM unnest(sefta_private.caller_school_ids_of(v_caller)) s WHERE s <> '');
  END IF;
  RETURN '{}'::text[];
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_keeps_students_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> ''
     AND p_school_id = ANY (sefta_private.caller_student_keeper_schools());
END
$$;

-- The schoolId of the live students row at a path, or null. A merge write proposes only the keys it
-- changes for insertion; when it meets a stored row, the stored row decides (the update that follows
-- is checked on the merged row by the update rules).
CREATE OR REPLACE FUNCTION sefta_private.students_stored_school(p_path text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text;
BEGIN
  SELECT d.data ->> 'schoolId' INTO v_school
    FROM public.sefta_documents d
   WHERE d.path = p_path AND d.collection_path = 'students'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_school;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- platformPassword, kept apart from the document (table sefta_private.student_platform_passwords,
-- migration 0070)

REVOKE ALL ON sefta_private.student_platform_passwords FROM PUBLIC, anon, authenticated, service_role;

-- Takes platformPassword out of every written students record. A text or number is kept (as
-- written, for the login sheet); an empty text or null removes the kept one; a write without the
-- key leaves it as it is.
CREATE OR REPLACE FUNCTION sefta_private.keep_student_platform_password() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_value jsonb;
BEGIN
  IF TG_OP = 'UPDATE' AND OLD.path <> NEW.path THEN
    UPDATE sefta_private.student_platform_passwords SET path = NEW.path WHERE path = OLD.path;
  END IF;
  IF NEW.collection_path <> 'students' OR NOT (NEW.data ? 'platformPassword') THEN
    RETURN NEW;
  END IF;
  v_value := NEW.data -> 'platformPassword';
  NEW.data := NEW.data - 'platformPassword';
  IF jsonb_typeof(v_value) IN ('string', 'number') AND (v_value #>> '{}') <> '' THEN
    INSERT INTO sefta_private.student_platform_passwords (path, platform_password, updated_at)
    VALUES (NEW.path, v_value #>> '{}', now())
    ON CONFLICT (path) DO UPDATE SET platform_password = EXCLUDED.platform_password, updated_at = EXCLUDED.updated_at;
  ELSE
    DELETE FROM sefta_private.student_platform_passwords WHERE path = NEW.path;
  END IF;
  RETURN NEW;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.forget_student_platform_password() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  DELETE FROM sefta_private.student_platform_passwords WHERE path = OLD.path;
  RETURN OLD;
END
$$;

-- The kept passwords of the given students ({"<student id>": "<password>", …}), for the school's
-- managers and the accounts department (not founders) and the system administrator. Students of
-- other schools, hidden or removed students and students without a kept password are left out.
CREATE OR REPLACE FUNCTION public.sefta_student_platform_passwords_v1(p_student_ids jsonb)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_admin boolean;
  v_result jsonb;
BEGIN
  IF NOT sefta_private.caller_is_active() OR sefta_private.caller_is_hidden_student() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية عرض كلمات مرور الطلاب';
  END IF;
  IF p_student_ids IS NULL OR jsonb_typeof(p_student_ids) <> 'array' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الطلاب غير صالحة';
  END IF;
  IF jsonb_array_length(p_student_ids) > 5000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عدد الطلاب المطلوب أكبر من المسموح';
  END IF;
  v_admin := sefta_private.is_super_admin();
  IF NOT v_admin AND (sefta_private.caller_role() NOT IN ('manager', 'investor') OR sefta_private.caller_is_founder()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية عرض كلمات مرور الطلاب';
  END IF;
  SELECT coalesce(jsonb_object_agg(d.document_id, p.platform_password), '{}'::jsonb) INTO v_result
    FROM public.sefta_documents d
    JOIN sefta_private.student_platform_passwords p ON p.path = d.path
   WHERE d.collection_path = 'students'
     AND d.document_id IN (SELECT jsonb_array_elements_text(p_student_ids))
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
     AND (v_admin OR (d.data ->> 'schoolId') = ANY (sefta_private.caller_school_ids()));
  RETURN v_result;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_is_founder(), sefta_private.caller_teacher_section_ids(),
  sefta_private.caller_student_keeper_schools(),
  sefta_private.caller_student_id(), sefta_private.caller_is_hidden_student(), sefta_private.caller_keeps_students_of(text),
  sefta_private.students_stored_school(text), sefta_private.keep_student_platform_password(),
  sefta_private.forget_student_platform_password(), sefta_private.caller_may_act(), sefta_private.caller_student_role_id()
  FROM PUBLIC, anon;
-- The twins judge any caller given as a value: the helpers above and the realtime server's own session call
-- them, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_is_founder_of(sefta_private.caller),
  sefta_private.caller_teacher_section_ids_of(sefta_private.caller), sefta_private.teacher_section_ids_lookup(sefta_private.caller),
  sefta_private.caller_student_id_of(sefta_private.caller),
  sefta_private.caller_student_withdrawn(sefta_private.caller), sefta_private.caller_is_hidden_student_of(sefta_private.caller),
  sefta_private.caller_may_act_of(sefta_private.caller), sefta_private.role_is_student(text),
  sefta_private.caller_student_role_id_of(sefta_private.caller)
  FROM PUBLIC, anon, authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.caller_is_founder(), sefta_private.caller_teacher_section_ids(),
  sefta_private.caller_student_keeper_schools(),
  sefta_private.caller_student_id(), sefta_private.caller_is_hidden_student(), sefta_private.caller_keeps_students_of(text),
  sefta_private.students_stored_school(text), sefta_private.caller_may_act(), sefta_private.caller_student_role_id()
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_student_platform_passwords_v1(jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_student_platform_passwords_v1(jsonb) TO authenticated, service_role;

-- Runs after the users triggers (name order); fires for every writer, the service role included,
-- so no path keeps the password in the document.
-- Only the rows the function acts on (a students row carrying the key, or a row moved to another path) call it:
-- a write of hundreds of other rows (a day's attendance) pays no call per row.
DROP TRIGGER IF EXISTS sefta_documents_students_password ON public.sefta_documents;
CREATE TRIGGER sefta_documents_students_password BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'students' AND NEW.data ? 'platformPassword')
  EXECUTE FUNCTION sefta_private.keep_student_platform_password();
DROP TRIGGER IF EXISTS sefta_documents_students_password_update ON public.sefta_documents;
CREATE TRIGGER sefta_documents_students_password_update BEFORE UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.path IS DISTINCT FROM NEW.path OR (NEW.collection_path = 'students' AND NEW.data ? 'platformPassword'))
  EXECUTE FUNCTION sefta_private.keep_student_platform_password();
DROP TRIGGER IF EXISTS sefta_documents_students_password_forget ON public.sefta_documents;
CREATE TRIGGER sefta_documents_students_password_forget AFTER DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'students') EXECUTE FUNCTION sefta_private.forget_student_platform_password();

-- No platformPassword stays in a students document: rows written before the trigger existed are
-- swept here (none are found afterwards).
UPDATE public.sefta_documents SET data = data WHERE collection_path = 'students' AND data ? 'platformPassword';

-- ---------------------------------------------------------------------------------------------
-- Policies

-- The restrictive rule of every signed-in caller (definitions/10_documents/20_table_rules.sql): an account that may
-- act (caller_is_active) and no hidden student, in one rule with one reading of the caller per statement. It is
-- made here, where the hidden student's helpers exist. The hidden students' rule of its own is dropped in the
-- same transaction that makes this one, so no moment passes with neither.
DROP POLICY IF EXISTS sefta_hidden_students_locked_out ON public.sefta_documents;
DROP POLICY IF EXISTS sefta_active_accounts_only ON public.sefta_documents;
CREATE POLICY sefta_active_accounts_only ON public.sefta_documents AS RESTRICTIVE FOR ALL TO authenticated
  USING ((SELECT sefta_private.caller_may_act()))
  WITH CHECK ((SELECT sefta_private.caller_may_act()));

DROP POLICY IF EXISTS sefta_students_read_school_staff ON public.sefta_documents;
-- school_id is the stored schoolId as text: the register's list compares it without reading the JSON.
CREATE POLICY sefta_students_read_school_staff ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'students'
         AND school_id = ANY ((SELECT sefta_private.caller_staff_school_ids())::text[]));

-- A merge write (INSERT … ON CONFLICT DO UPDATE) must also pass the read rules with the row it proposes
-- for insertion, which holds only the changed keys. Such a row without a schoolId is judged by the
-- stored row at its path. Stored rows carry their schoolId, so this rule never widens a real read.
DROP POLICY IF EXISTS sefta_students_read_merge_proposal ON public.sefta_documents;
CREATE POLICY sefta_students_read_merge_proposal ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'students'
         AND NOT (data ? 'schoolId')
         AND sefta_private.caller_keeps_students_of(sefta_private.students_stored_school(path)));

DROP POLICY IF EXISTS sefta_students_read_teacher_sections ON public.sefta_documents;
CREATE POLICY sefta_students_read_teacher_sections ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'students'
         AND data ->> 'sectionId' = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[])
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_students_read_own ON public.sefta_documents;
CREATE POLICY sefta_students_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'students'
         AND document_id = (SELECT sefta_private.caller_student_id())
         AND coalesce(data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb);

DROP POLICY IF EXISTS sefta_students_insert_keepers ON public.sefta_documents;
CREATE POLICY sefta_students_insert_keepers ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'students'
              AND (data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_student_keeper_schools())::text[])
                   OR sefta_private.caller_keeps_students_of(sefta_private.students_stored_school(path))));

DROP POLICY IF EXISTS sefta_students_update_keepers ON public.sefta_documents;
CREATE POLICY sefta_students_update_keepers ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'students'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_student_keeper_schools())::text[]))
  WITH CHECK (collection_path = 'students'
              AND (data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_student_keeper_schools())::text[])
                   OR sefta_private.caller_keeps_students_of(sefta_private.students_stored_school(path))));

-- ---------------------------------------------------------------------------------------------
-- Reads the register needs of records that other areas own: the school records of the caller's own
-- schools. (The grade levels and sections have their own rules: definitions/75_grades.)

DROP POLICY IF EXISTS sefta_register_read_own_schools ON public.sefta_documents;
CREATE POLICY sefta_register_read_own_schools ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'schools'
         AND document_id = ANY ((SELECT sefta_private.caller_school_ids())::text[]));
