-- Student app accounts.
--
-- * A username names one live users record, whatever its letter case: the sign-in looks a username
--   up in lower case, so "Ali" and "ali" would be one name to it. The users guard (50_accounts) refuses
--   an exact repeat with a clear message; the check below also closes the case variants and two
--   transactions that pass the guard at the same moment. It runs at commit, so a procedure may copy a
--   record to its new id before it soft-deletes the old one (the claim, the profile sync).
-- * A student's account is made in one call of the create-student-account server function, which
--   runs prepare_student_account, creates the auth user and runs complete_student_account in one
--   transaction: the account, its users record and the student's fields all exist, or none does.
-- * The issued password is written into the student record like any other writer does; the students
--   rules (70_students) take it out of the document into their private store, read through
--   sefta_student_platform_passwords_v1 by the school's managers and accounts department.

-- The username check runs at commit (a deferred constraint trigger), under a lock per name, so that
-- two transactions writing the same name one after the other see each other: the second waits for
-- the first and then finds its row. (A deferrable unique or exclusion constraint would do the same,
-- but PostgreSQL refuses those as arbiters of an INSERT ... ON CONFLICT without a target.) The
-- expression index on the lower-cased username is migration 0080.
CREATE OR REPLACE FUNCTION sefta_private.check_users_username_unique() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_row record;
  v_name text;
BEGIN
  -- The row as it stands at commit (a later statement of the transaction may have changed it).
  SELECT d.path, d.data INTO v_row FROM public.sefta_documents d WHERE d.path = NEW.path;
  IF v_row.path IS NULL OR coalesce(v_row.data -> '_deleted', 'false'::jsonb) = 'true'::jsonb
     OR jsonb_typeof(v_row.data -> 'username') IS DISTINCT FROM 'string' THEN
    RETURN NULL;
  END IF;
  v_name := lower(btrim(v_row.data ->> 'username'));
  IF v_name = '' THEN
    RETURN NULL;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('sefta.username:' || v_name));
  IF EXISTS (SELECT 1 FROM public.sefta_documents d
              WHERE d.collection_path = 'users'
                AND lower(btrim(d.data ->> 'username')) = v_name
                AND d.path <> v_row.path
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '23505',
      MESSAGE = format('اسم المستخدم "%s" مستخدم لحساب آخر', v_row.data ->> 'username');
  END IF;
  RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.check_users_username_unique() FROM PUBLIC, anon, authenticated, service_role;

DROP TRIGGER IF EXISTS sefta_documents_users_username_unique ON public.sefta_documents;
CREATE CONSTRAINT TRIGGER sefta_documents_users_username_unique
  AFTER INSERT OR UPDATE ON public.sefta_documents
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW WHEN (NEW.collection_path = 'users')
  EXECUTE FUNCTION sefta_private.check_users_username_unique();

-- The live students document of an id (null when none), with the definer's rights.
CREATE OR REPLACE FUNCTION sefta_private.student_record_data(p_student_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- A JSON value as text: strings as they are, numbers and booleans by their text, null/missing ''.
CREATE OR REPLACE FUNCTION sefta_private.student_field_text(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN ''
              WHEN jsonb_typeof(p_value) = 'string' THEN p_value #>> '{}'
              ELSE p_value::text END
$$;

-- The checks before a student account is made. Returns null when the account may be made, or the
-- refusal {status, error, message}. Locks the student's row (a second creation for the same student
-- waits, then sees the account) and the username (two creations of one name run one after the other).
-- p_check_caller: the caller is a signed-in user whose entitlement is checked (false for the service
-- key). Server only: the create-student-account function calls it.
CREATE OR REPLACE FUNCTION sefta_private.prepare_student_account(p_student_id text, p_username text, p_email text,
                                                                 p_check_caller boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
  v_school text;
  v_refusal text;
BEGIN
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL THEN
    RETURN jsonb_build_object('status', 404, 'error', 'student_not_found', 'message', 'لم يتم العثور على ملف الطالب');
  END IF;
  v_school := sefta_private.trim_ws(sefta_private.student_field_text(v_data -> 'schoolId'));
  IF p_check_caller THEN
    v_refusal := sefta_private.account_creation_refusal(p_email, jsonb_build_object('role', 'student', 'schoolId', v_school));
    IF v_school <> '' AND v_refusal IS NOT NULL THEN
      RETURN jsonb_build_object('status', 403, 'error', 'forbidden', 'message', v_refusal);
    END IF;
  END IF;
  IF v_school = '' THEN
    RETURN jsonb_build_object('status', 422, 'error', 'student_without_school', 'message', 'الطالب غير مرتبط بمدرسة');
  END IF;
  IF sefta_private.trim_ws(sefta_private.student_field_text(v_data -> 'userUid')) <> '' THEN
    RETURN jsonb_build_object('status', 409, 'error', 'already_has_account', 'message', 'الطالب مضاف إلى المنصة سابقاً');
  END IF;
  IF coalesce(v_data -> 'isDeleted', 'false'::jsonb) = 'true'::jsonb THEN
    RETURN jsonb_build_object('status', 409, 'error', 'student_hidden', 'message', 'لا يمكن إضافة طالب محذوف إلى المنصة');
  END IF;

  PERFORM pg_advisory_xact_lock(hashtext('sefta.username:' || p_username));
  IF EXISTS (SELECT 1 FROM public.sefta_documents d
              WHERE d.collection_path = 'users'
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                AND btrim(coalesce(d.data ->> 'username', '')) <> ''
                AND lower(btrim(d.data ->> 'username')) = p_username)
     OR EXISTS (SELECT 1 FROM auth.users u WHERE lower(u.email) = lower(p_email)) THEN
    RETURN jsonb_build_object('status', 409, 'error', 'username_taken', 'message', 'اسم المستخدم مستخدم لحساب آخر');
  END IF;
  RETURN NULL;
END
$$;

-- Writes what a new student account consists of besides the auth user: the users/<uid> profile
-- (a whole document) and the student's username, platformPassword (moved out of the document by the
-- students rules), userUid and updatedAt (merged). Server only, after prepare_student_account in the
-- same transaction.
CREATE OR REPLACE FUNCTION sefta_private.complete_student_account(p_student_id text, p_uid uuid, p_username text,
                                                                  p_email text, p_password text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student jsonb := sefta_private.student_record_data(p_student_id);
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_name text;
  v_profile jsonb;
BEGIN
  IF v_student IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'لم يتم العثور على ملف الطالب';
  END IF;
  v_name := CASE WHEN v_student -> 'fullName' IS NULL OR jsonb_typeof(v_student -> 'fullName') = 'null' THEN 'طالب'
                 ELSE sefta_private.student_field_text(v_student -> 'fullName') END;
  v_profile := jsonb_build_object(
    'uid', p_uid::text, 'role', 'student', 'fullName', v_name, 'name', v_name,
    'username', p_username, 'email', p_email, 'isActive', true, 'mustChangePassword', false,
    'studentId', p_student_id,
    'schoolId', sefta_private.student_field_text(v_student -> 'schoolId'),
    'schoolName', sefta_private.student_field_text(v_student -> 'schoolName'),
    'gradeId', sefta_private.student_field_text(v_student -> 'gradeId'),
    'gradeName', sefta_private.student_field_text(v_student -> 'gradeName'),
    'sectionId', sefta_private.student_field_text(v_student -> 'sectionId'),
    'sectionName', sefta_private.student_field_text(v_student -> 'sectionName'),
    'createdAt', v_now, 'updatedAt', v_now);
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('users/' || p_uid::text, 'users', p_uid::text, v_profile, clock_timestamp());
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('username', p_username, 'platformPassword', p_password,
                                             'userUid', p_uid::text, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id;
  RETURN v_profile;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.student_record_data(text), sefta_private.student_field_text(jsonb),
  sefta_private.prepare_student_account(text, text, text, boolean),
  sefta_private.complete_student_account(text, uuid, text, text, text)
  FROM PUBLIC, anon, authenticated, service_role;
