-- Access rules and procedures of the lesson feed: collection lesson_plans (the teachers' preparations and quiz
-- notices, one document per target section; also the daily plans of the plans area, entryType "dailyPlan") and
-- collection lesson_media (lesson documentation: photos or one PDF, one document per target section), the
-- content-approval requests (notifications of type "teacherSubmissionContentApprovalRequest") and the notices that
-- tell a section's students of new lesson content.
--
-- Reading:  the teacher a record belongs to (ownerId, else teacherId); the school's active managers, monitors and
--           exam committees; a student the published records of their own class (same school and grade, then the
--           record addressed to the whole grade, or to the student's section by id or by name). Daily plans are
--           never shown to students.
-- Writing:  a teacher writes preparations and quiz notices in their own name for a section, grade and subject of
--           their assignments; while the school's direct sending is paused a teacher's new entry must wait for
--           approval ("pending"), and a waiting or refused entry cannot be published by its teacher. The school's
--           active manager writes entries on a teacher's behalf (published at once). "Done" marks go through
--           sefta_preparation_completion_v1. Documentation is written by its teacher for a section of their
--           assignments. Owners of a record and the school's managers delete it.
-- Notices:  nobody writes student notices of lesson content directly: the procedures below make them from the
--           stored record and answer the accounts to push to.
-- Approval: requests are filed by the entry's teacher, decided by the school's managers and monitors, who also read
--           them; the decision publishes or refuses the stored entry on the server.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The caller is an active manager of the school, or the system administrator.
CREATE OR REPLACE FUNCTION sefta_private.lesson_caller_manages(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF coalesce(p_school_id, '') = '' OR NOT sefta_private.caller_is_active() THEN
    RETURN false;
  END IF;
  RETURN sefta_private.is_super_admin()
      OR (sefta_private.caller_role() = 'manager' AND p_school_id = ANY (sefta_private.caller_school_ids()));
END
$$;

-- The caller decides the school's content-approval requests: an active manager or monitor of it (or the
-- administrator).
CREATE OR REPLACE FUNCTION sefta_private.lesson_caller_reviews(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF coalesce(p_school_id, '') = '' OR NOT sefta_private.caller_is_active() THEN
    RETURN false;
  END IF;
  RETURN sefta_private.is_super_admin()
      OR (sefta_private.caller_role() IN ('manager', 'monitor') AND p_school_id = ANY (sefta_private.caller_school_ids()));
END
$$;

-- The schools whose lesson records the caller oversees: active managers, monitors and exam committees ('{}' for
-- everyone else).
CREATE OR REPLACE FUNCTION sefta_private.lesson_oversight_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active_of(p_caller) OR sefta_private.caller_role_of(p_caller) NOT IN ('manager', 'monitor', 'examCommittee') THEN
    RETURN '{}';
  END IF;
  RETURN sefta_private.caller_school_ids_of(p_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.lesson_oversight_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.lesson_oversight_schools_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.lesson_oversight_schools_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- True when the teacher caller has an assignment of this school, grade, section and subject (the subject of an
-- assignment is its subject, else its subjectName).
CREATE OR REPLACE FUNCTION sefta_private.lesson_caller_teaches(p_school_id text, p_grade text, p_section_id text, p_subject text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(p_school_id, '') <> '' AND coalesce(p_section_id, '') <> '' AND coalesce(p_subject, '') <> ''
     AND EXISTS (SELECT 1 FROM jsonb_array_elements(sefta_private.caller_teacher_assignments()) AS a(value)
                  WHERE a.value ->> 'schoolId' = p_school_id
                    AND a.value ->> 'gradeName' = p_grade
                    AND a.value ->> 'sectionId' = p_section_id
                    AND coalesce(a.value ->> 'subject', a.value ->> 'subjectName') = p_subject)
$$;

-- The user is a live, active teacher with an assignment of the school, grade and subject (the manager's sending on
-- a teacher's behalf).
CREATE OR REPLACE FUNCTION sefta_private.lesson_teacher_teaches(p_teacher_id text, p_school_id text, p_grade text, p_subject text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(p_teacher_id, '') <> '' AND coalesce(p_school_id, '') <> '' AND EXISTS (
    SELECT 1 FROM public.sefta_documents u
     WHERE u.collection_path = 'users' AND u.document_id = p_teacher_id
       AND u.data ->> 'role' = 'teacher'
       AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(u.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
       AND jsonb_typeof(u.data -> 'assignments') = 'array'
       AND EXISTS (SELECT 1 FROM jsonb_array_elements(u.data -> 'assignments') AS a(value)
                    WHERE jsonb_typeof(a.value) = 'object'
                      AND sefta_private.trim_ws(coalesce(a.value ->> 'schoolId', '')) = p_school_id
                      AND sefta_private.trim_ws(coalesce(a.value ->> 'gradeName', '')) = sefta_private.trim_ws(coalesce(p_grade, ''))
                      AND sefta_private.trim_ws(coalesce(a.value ->> 'subject', a.value ->> 'subjectName', ''))
                          = sefta_private.trim_ws(coalesce(p_subject, ''))))
$$;

-- True when a lesson record is visible to a student of the class (p_class as caller_student_class() gives it).
-- STRICT: for a caller who is no student the class is null, and the rule then skips the call for every row (a
-- call of this function costs far more than the rest of the row's test); null is no more true than false.
CREATE OR REPLACE FUNCTION sefta_private.lesson_record_of_class(p_data jsonb, p_class jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT SET search_path = '' AS $$
  SELECT p_class IS NOT NULL
     AND coalesce(p_class ->> 'schoolId', '') <> ''
     AND coalesce(p_data ->> 'entryType', '') <> 'dailyPlan'
     AND coalesce(p_data ->> 'approvalStatus', '') NOT IN ('pending', 'rejected')
     AND coalesce(p_data -> 'isPublished', 'true'::jsonb) <> 'false'::jsonb
     AND sefta_private.trim_ws(coalesce(p_data ->> 'schoolId', '')) = p_class ->> 'schoolId'
     AND sefta_private.trim_ws(coalesce(p_data ->> 'gradeName', '')) = p_class ->> 'gradeName'
     AND (p_data ->> 'destinationType' = 'direct'
          OR (sefta_private.trim_ws(coalesce(p_data ->> 'sectionId', '')) = ''
              AND sefta_private.trim_ws(coalesce(p_data ->> 'sectionName', '')) = '')
          OR (coalesce(p_class ->> 'sectionId', '') <> ''
              AND sefta_private.trim_ws(coalesce(p_data ->> 'sectionId', '')) = p_class ->> 'sectionId')
          OR (coalesce(p_class ->> 'sectionName', '') <> ''
              AND sefta_private.trim_ws(coalesce(p_data ->> 'sectionName', '')) = p_class ->> 'sectionName'))
$$;

-- Whether teachers' direct sending of preparations and quizzes is open for the school now: the runtime settings'
-- answer when the school settings area offers it, else the school record's flag (open unless exactly false).
CREATE OR REPLACE FUNCTION sefta_private.lesson_sending_open(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_open jsonb;
  v_flag jsonb;
BEGIN
  IF to_regprocedure('public.sefta_runtime_sending_open_v1(text,boolean)') IS NOT NULL THEN
    BEGIN
      EXECUTE 'SELECT to_jsonb(public.sefta_runtime_sending_open_v1($1, false))' INTO v_open USING p_school_id;
    EXCEPTION WHEN others THEN
      v_open := NULL;
    END;
    IF jsonb_typeof(v_open) = 'boolean' THEN
      RETURN v_open = 'true'::jsonb;
    END IF;
  END IF;
  SELECT d.data -> 'teacherLessonSubmissionEnabled' INTO v_flag
    FROM public.sefta_documents d WHERE d.path = 'schools/' || p_school_id;
  RETURN v_flag IS DISTINCT FROM 'false'::jsonb;
END
$$;

-- The rule of "done" marks: an exam notice, an entry without approval state, or a published one.
CREATE OR REPLACE FUNCTION sefta_private.lesson_may_complete(p_data jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(p_data ->> 'entryType', 'preparation') = 'exam'
      OR sefta_private.trim_ws(coalesce(p_data ->> 'approvalStatus', '')) = ''
      OR p_data -> 'isPublished' = 'true'::jsonb
      OR sefta_private.trim_ws(p_data ->> 'approvalStatus') = 'approved'
$$;

-- A notice's text as the student app previews it: more than 600 characters become the first 600 and "…".
CREATE OR REPLACE FUNCTION sefta_private.lesson_preview(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN char_length(coalesce(p_text, '')) > 600 THEN left(p_text, 600) || '…' ELSE coalesce(p_text, '') END
$$;

-- The day of a stored local date-time text ("yyyy-MM-ddT…") as dd/MM/yyyy; '' when it is not one.
CREATE OR REPLACE FUNCTION sefta_private.lesson_day_text(p_value text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN coalesce(p_value, '') ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}'
              THEN substr(p_value, 9, 2) || '/' || substr(p_value, 6, 2) || '/' || substr(p_value, 1, 4) ELSE '' END
$$;

-- A text field of a record, trimmed ('' when missing or not a text).
CREATE OR REPLACE FUNCTION sefta_private.lesson_text(p_data jsonb, p_key text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN jsonb_typeof(p_data -> p_key) = 'string' THEN sefta_private.trim_ws(p_data ->> p_key)
              WHEN jsonb_typeof(p_data -> p_key) IN ('number', 'boolean') THEN p_data ->> p_key ELSE '' END
$$;

-- The live record of a lesson collection, or null.
CREATE OR REPLACE FUNCTION sefta_private.lesson_live(p_collection text, p_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data FROM public.sefta_documents d
   WHERE d.path = p_collection || '/' || p_id AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- The longest texts a lesson record keeps, in characters: a preparation's or quiz's note, the reason of an
-- approval request and a documentation's description. Every page shows them clamped and opens the whole text on
-- demand; the limits keep one record from weighing on every page that lists it.
CREATE OR REPLACE FUNCTION sefta_private.lesson_note_limit() RETURNS integer
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$ SELECT 4000 $$;
CREATE OR REPLACE FUNCTION sefta_private.lesson_reason_limit() RETURNS integer
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$ SELECT 1000 $$;
CREATE OR REPLACE FUNCTION sefta_private.lesson_description_limit() RETURNS integer
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$ SELECT 1000 $$;

-- Refuses a text field of p_data longer than p_limit characters with p_message followed by the limit and " حرف".
CREATE OR REPLACE FUNCTION sefta_private.lesson_check_length(p_data jsonb, p_key text, p_limit integer, p_message text)
RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF jsonb_typeof(p_data -> p_key) = 'string' AND char_length(p_data ->> p_key) > p_limit THEN
    RAISE EXCEPTION USING ERRCODE = '22001', MESSAGE = p_message || p_limit::text || ' حرف';
  END IF;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Write guards (direct writes by signed-in callers; procedures and the service role pass)

CREATE OR REPLACE FUNCTION sefta_private.guard_lesson_plans_write() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_new jsonb := NEW.data;
  v_old jsonb;
  v_uid text := (SELECT auth.uid()::text);
  v_school text := sefta_private.lesson_text(NEW.data, 'schoolId');
  v_type text := coalesce(NEW.data ->> 'entryType', 'preparation');
  v_status text := sefta_private.lesson_text(NEW.data, 'approvalStatus');
  v_manager boolean;
BEGIN
  -- The length of what a signed-in writer sends, for everyone (the administrator included): a preparation's or
  -- quiz's note and the reason of an approval request.
  IF current_user = 'authenticated' AND NOT (TG_OP = 'UPDATE' AND NEW.data -> '_deleted' = 'true'::jsonb)
     AND v_type IN ('preparation', 'quiz') THEN
    PERFORM sefta_private.lesson_check_length(v_new, 'note', sefta_private.lesson_note_limit(),
                                              'تفاصيل التحضير أو الكوز طويلة جداً؛ الحد الأقصى ');
    PERFORM sefta_private.lesson_check_length(v_new, 'approvalReason', sefta_private.lesson_reason_limit(),
                                              'سبب طلب الموافقة طويل جداً؛ الحد الأقصى ');
  END IF;
  IF current_user <> 'authenticated' OR sefta_private.is_super_admin() THEN
    RETURN NEW;
  END IF;
  -- A soft delete by someone the update rule lets through (the record's owner or the school's manager).
  IF TG_OP = 'UPDATE' AND NEW.data -> '_deleted' = 'true'::jsonb THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    v_old := OLD.data;
    IF v_old -> '_deleted' = 'true'::jsonb THEN
      v_old := NULL;
    END IF;
  END IF;
  IF v_type = 'dailyPlan' THEN
    -- Daily plans are the teacher's own, for one of their schools.
    IF sefta_private.caller_role() <> 'teacher' OR coalesce(v_new ->> 'teacherId', '') <> v_uid
       OR NOT sefta_private.in_caller_schools(v_school) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حفظ الخطة اليومية لهذا الحساب';
    END IF;
    RETURN NEW;
  END IF;
  IF v_type NOT IN ('preparation', 'quiz') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الإدخال غير صالح';
  END IF;
  IF v_status NOT IN ('approved', 'pending', 'rejected')
     OR (v_status = 'approved' AND v_new -> 'isPublished' IS DISTINCT FROM 'true'::jsonb)
     OR (v_status <> 'approved' AND v_new -> 'isPublished' IS DISTINCT FROM 'false'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حالة الموافقة غير صالحة';
  END IF;
  IF sefta_private.trim_ws(coalesce(v_new ->> 'note', '')) = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب تفاصيل التحضير أو الكوز';
  END IF;
  IF v_new -> 'isCompleted' = 'true'::jsonb AND NOT sefta_private.lesson_may_complete(v_new) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن تحديده كمنجز قبل الموافقة على نفس الطلب.';
  END IF;
  v_manager := sefta_private.lesson_caller_manages(v_school);
  IF v_manager THEN
    -- A manager sends on a teacher's behalf: the record keeps one owner and stays in the manager's school.
    IF coalesce(v_new ->> 'ownerId', '') = '' OR v_new ->> 'teacherId' IS DISTINCT FROM v_new ->> 'ownerId'
       OR (v_old IS NOT NULL AND sefta_private.lesson_text(v_old, 'schoolId') <> v_school) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حفظ هذا التحضير لهذه المدرسة';
    END IF;
    -- The named teacher must be a live, active teacher who teaches that grade and subject in the school.
    IF v_old IS NULL AND NOT sefta_private.lesson_teacher_teaches(v_new ->> 'ownerId', v_school, v_new ->> 'gradeName',
                                                                   v_new ->> 'subject') THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'المدرس المختار لا يدرّس هذه المادة في هذا الصف من المدرسة';
    END IF;
  ELSE
    IF sefta_private.caller_role() <> 'teacher' OR coalesce(v_new ->> 'ownerId', '') <> v_uid
       OR coalesce(v_new ->> 'teacherId', '') <> v_uid
       OR (v_old IS NOT NULL AND coalesce(v_old ->> 'ownerId', '') <> v_uid) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حفظ التحضير باسم مدرس آخر';
    END IF;
    IF NOT sefta_private.lesson_caller_teaches(v_school, v_new ->> 'gradeName', v_new ->> 'sectionId', v_new ->> 'subject') THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه المادة غير مرتبطة بك في إحدى الشعب المختارة';
    END IF;
    IF v_status = 'rejected' AND (v_old IS NULL OR sefta_private.lesson_text(v_old, 'approvalStatus') <> 'rejected') THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'حالة الموافقة غير صالحة';
    END IF;
    IF v_status = 'approved' THEN
      IF v_old IS NOT NULL AND sefta_private.lesson_text(v_old, 'approvalStatus') IN ('pending', 'rejected') THEN
        RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن نشر طلب لم تتم الموافقة عليه.';
      END IF;
      IF v_old IS NULL AND NOT sefta_private.lesson_sending_open(v_school) THEN
        RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'الإرسال المباشر موقوف حالياً؛ أعد الإرسال مع سبب طلب الموافقة.';
      END IF;
    END IF;
  END IF;
  -- A second copy of a preparation that was sent a moment ago under another id.
  IF v_old IS NULL AND v_type = 'preparation' AND EXISTS (
       SELECT 1 FROM public.sefta_documents d
        WHERE d.collection_path = 'lesson_plans' AND d.path <> NEW.path
          AND d.school_id = v_school
          AND d.created_at > clock_timestamp() - interval '10 minutes'
          AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
          AND d.data -> 'ownerId' = v_new -> 'ownerId'
          AND d.data -> 'gradeName' = v_new -> 'gradeName'
          AND d.data -> 'sectionId' = v_new -> 'sectionId'
          AND d.data -> 'subject' = v_new -> 'subject'
          AND d.data -> 'note' = v_new -> 'note'
          AND coalesce(d.data -> 'fromPage', 'null'::jsonb) = coalesce(v_new -> 'fromPage', 'null'::jsonb)
          AND coalesce(d.data -> 'toPage', 'null'::jsonb) = coalesce(v_new -> 'toPage', 'null'::jsonb)) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'يوجد تحضير مطابق أُرسل قبل قليل',
      DETAIL = 'OSTREL_DUPLICATE_PREPARATION';
  END IF;
  RETURN NEW;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.guard_lesson_media_write() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_new jsonb := NEW.data;
  v_uid text := (SELECT auth.uid()::text);
  v_item jsonb;
BEGIN
  IF current_user = 'authenticated' AND NOT (TG_OP = 'UPDATE' AND NEW.data -> '_deleted' = 'true'::jsonb) THEN
    PERFORM sefta_private.lesson_check_length(v_new, 'description', sefta_private.lesson_description_limit(),
                                              'وصف التوثيق طويل جداً؛ الحد الأقصى ');
  END IF;
  IF current_user <> 'authenticated' OR sefta_private.is_super_admin()
     OR (TG_OP = 'UPDATE' AND NEW.data -> '_deleted' = 'true'::jsonb) THEN
    RETURN NEW;
  END IF;
  IF sefta_private.caller_role() <> 'teacher' OR coalesce(v_new ->> 'ownerId', '') <> v_uid
     OR coalesce(v_new ->> 'teacherId', '') <> v_uid
     OR (TG_OP = 'UPDATE' AND coalesce(OLD.data ->> 'ownerId', '') <> v_uid AND OLD.data -> '_deleted' IS DISTINCT FROM 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حفظ التوثيق باسم مدرس آخر';
  END IF;
  IF NOT sefta_private.lesson_caller_teaches(sefta_private.lesson_text(v_new, 'schoolId'), v_new ->> 'gradeName',
                                             v_new ->> 'sectionId', v_new ->> 'subject') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه المادة غير مرتبطة بك في إحدى الشعب المختارة';
  END IF;
  -- Photos are only ever addresses of the web (the cards open and fetch them).
  IF jsonb_typeof(v_new -> 'attachments') = 'array' THEN
    FOR v_item IN SELECT e.value FROM jsonb_array_elements(v_new -> 'attachments') AS e(value) LOOP
      IF jsonb_typeof(v_item -> 'url') = 'string' AND v_item ->> 'url' <> '' AND v_item ->> 'url' !~* '^https?://' THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عنوان الصورة غير صالح';
      END IF;
    END LOOP;
  END IF;
  IF coalesce(v_new ->> 'imageUrl', '') <> '' AND v_new ->> 'imageUrl' !~* '^https?://' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عنوان الصورة غير صالح';
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_lesson_plans_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_lesson_plans_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'lesson_plans')
  EXECUTE FUNCTION sefta_private.guard_lesson_plans_write();

DROP TRIGGER IF EXISTS sefta_documents_lesson_media_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_lesson_media_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'lesson_media')
  EXECUTE FUNCTION sefta_private.guard_lesson_media_write();

-- ---------------------------------------------------------------------------------------------
-- Notices of lesson content

-- The section's live student records in register order (the section id compared as trimmed text).
CREATE OR REPLACE FUNCTION sefta_private.lesson_section_students(p_school_id text, p_grade text, p_section_id text)
RETURNS TABLE (student_id text, user_uid text, full_name text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT s.document_id,
         CASE WHEN jsonb_typeof(s.data -> 'userUid') = 'string' THEN sefta_private.trim_ws(s.data ->> 'userUid') ELSE '' END,
         CASE WHEN jsonb_typeof(s.data -> 'fullName') = 'string' THEN s.data ->> 'fullName' ELSE '' END
    FROM public.sefta_documents s
   WHERE s.collection_path = 'students'
     AND s.school_id = p_school_id
     AND s.data ->> 'gradeName' = p_grade
     AND sefta_private.trim_ws(coalesce(s.data ->> 'sectionId', '')) = p_section_id
     AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
   ORDER BY s.created_at, s.document_id
$$;

-- Tells the students of a published entry's section: one notice per student (ids from the entry and the student,
-- so a second call rewrites them), and answers {title, message, recipients, data} for the push.
--   p_approved false: the entry was published at once; the caller is its teacher or the school's manager. Students
--                     with one app account get one notice; the message of a quiz starts with its date.
--   p_approved true:  the entry was approved; the caller reviews the school's requests. Every student record gets
--                     its notice; the message is the note's preview alone.
CREATE OR REPLACE FUNCTION public.sefta_lesson_plan_notify_v1(p_plan_id text, p_approved boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_plan_id, '');
  v_entry jsonb;
  v_school text;
  v_section text;
  v_quiz boolean;
  v_subject text;
  v_label text;
  v_type text;
  v_title text;
  v_message text;
  v_day text;
  v_event text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_seen text[] := '{}';
  v_uids jsonb := '[]'::jsonb;
  v_identity text;
  v_doc jsonb;
  r record;
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف التحضير غير صالح';
  END IF;
  v_entry := sefta_private.lesson_live('lesson_plans', v_id);
  IF v_entry IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'التحضير غير موجود';
  END IF;
  v_school := sefta_private.lesson_text(v_entry, 'schoolId');
  IF coalesce(p_approved, false) THEN
    IF NOT sefta_private.lesson_caller_reviews(v_school) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مراجعة طلبات المدرسين من صلاحية إدارة المدرسة فقط';
    END IF;
  ELSIF NOT (coalesce(v_entry ->> 'ownerId', '') = (SELECT auth.uid()::text) OR sefta_private.lesson_caller_manages(v_school)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن إرسال إشعار هذا التحضير';
  END IF;
  IF coalesce(v_entry ->> 'entryType', 'preparation') = 'dailyPlan'
     OR sefta_private.lesson_text(v_entry, 'approvalStatus') IN ('pending', 'rejected')
     OR v_entry -> 'isPublished' = 'false'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لم يُنشر هذا التحضير للطلاب بعد';
  END IF;
  v_section := sefta_private.lesson_text(v_entry, 'sectionId');
  v_subject := sefta_private.lesson_text(v_entry, 'subject');
  v_quiz := v_entry ->> 'entryType' = 'quiz';
  v_label := CASE WHEN v_quiz THEN 'كوز' ELSE 'تحضير' END;
  v_type := CASE WHEN v_quiz THEN 'quizNotice' ELSE 'lessonPlan' END;
  v_title := CASE WHEN v_quiz THEN 'إشعار كوز - ' ELSE 'تحضير يومي - ' END || v_subject;
  v_day := CASE WHEN v_quiz THEN sefta_private.lesson_day_text(v_entry ->> 'examDate') ELSE '' END;
  IF coalesce(p_approved, false) THEN
    v_event := 'approved_' || v_id;
    v_message := sefta_private.lesson_preview(sefta_private.lesson_text(v_entry, 'note'));
  ELSE
    v_event := 'sefta_planNotice_' || v_id;
    v_message := sefta_private.lesson_preview(CASE WHEN v_quiz THEN 'موعد كوز: ' || v_day || '. ' ELSE '' END
                                              || sefta_private.trim_ws(coalesce(v_entry ->> 'note', '')));
  END IF;
  IF v_school = '' OR v_section = '' OR sefta_private.lesson_text(v_entry, 'gradeName') = '' THEN
    RETURN jsonb_build_object('title', v_title, 'message', v_message, 'recipients', '[]'::jsonb, 'data', '{}'::jsonb);
  END IF;
  FOR r IN SELECT * FROM sefta_private.lesson_section_students(v_school, v_entry ->> 'gradeName', v_section) LOOP
    IF NOT coalesce(p_approved, false) THEN
      v_identity := CASE WHEN r.user_uid <> '' THEN 'uid:' || r.user_uid ELSE 'student:' || r.student_id END;
      CONTINUE WHEN v_identity = ANY (v_seen);
      v_seen := v_seen || v_identity;
    END IF;
    IF r.user_uid <> '' AND NOT v_uids @> to_jsonb(r.user_uid) THEN
      v_uids := v_uids || to_jsonb(r.user_uid);
    END IF;
    v_doc := jsonb_build_object(
      'studentId', r.student_id, 'userUid', r.user_uid, 'studentName', r.full_name, 'schoolId', v_school,
      'schoolName', sefta_private.lesson_text(v_entry, 'schoolName'), 'gradeName', v_entry ->> 'gradeName',
      'sectionId', v_section, 'sectionName', sefta_private.lesson_text(v_entry, 'sectionName'), 'subjectName', v_subject,
      'title', v_title, 'message', v_message, 'type', v_type, 'eventId', v_event, 'entryType', v_entry ->> 'entryType',
      'typeLabel', v_label, 'targetType', 'section', 'sentByUid', coalesce(v_entry ->> 'ownerId', ''),
      'sentByName', sefta_private.lesson_text(v_entry, 'teacherName'), 'senderRole', 'teacher', 'isRead', false,
      'createdAt', v_now);
    IF coalesce(p_approved, false) THEN
      v_doc := v_doc || jsonb_build_object('planId', v_id);
    ELSE
      v_doc := v_doc || jsonb_build_object('examDate', CASE WHEN v_quiz THEN v_entry -> 'examDate' ELSE 'null'::jsonb END,
                                           'examDateText', v_day);
    END IF;
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
    VALUES ('notifications/' || v_event || '_' || r.student_id, 'notifications', v_event || '_' || r.student_id, v_doc,
            clock_timestamp())
    ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  END LOOP;
  RETURN jsonb_build_object(
    'title', v_title, 'message', v_message, 'recipients', v_uids,
    'data', jsonb_build_object('type', v_type, 'eventId', v_event, 'entryType', v_entry ->> 'entryType', 'typeLabel', v_label,
                               'schoolId', v_school, 'gradeName', v_entry ->> 'gradeName', 'sectionId', v_section,
                               'sectionName', sefta_private.lesson_text(v_entry, 'sectionName'), 'subjectName', v_subject,
                               'senderRole', 'teacher')
            || CASE WHEN coalesce(p_approved, false) THEN '{}'::jsonb
                    ELSE jsonb_build_object('examDate', CASE WHEN v_quiz THEN v_entry -> 'examDate' ELSE 'null'::jsonb END,
                                            'examDateText', v_day) END);
END
$$;

-- Tells the students of a documentation record's section that it arrived: one new notice per student account (a
-- student record without an account gets its own), and answers {title, message, recipients, data} for the push.
-- The caller is the record's teacher.
CREATE OR REPLACE FUNCTION public.sefta_lesson_media_notify_v1(p_media_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_media_id, '');
  v_media jsonb;
  v_school text;
  v_section text;
  v_subject text;
  v_title text;
  v_message text;
  v_micros text := (floor(extract(epoch FROM clock_timestamp()) * 1000000))::bigint::text;
  v_event text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_seen text[] := '{}';
  v_uids jsonb := '[]'::jsonb;
  v_identity text;
  v_n integer := 0;
  r record;
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف التوثيق غير صالح';
  END IF;
  v_media := sefta_private.lesson_live('lesson_media', v_id);
  IF v_media IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'التوثيق غير موجود';
  END IF;
  IF coalesce(v_media ->> 'ownerId', '') <> (SELECT auth.uid()::text) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن إرسال إشعار هذا التوثيق';
  END IF;
  v_school := sefta_private.lesson_text(v_media, 'schoolId');
  v_section := sefta_private.lesson_text(v_media, 'sectionId');
  v_subject := CASE WHEN jsonb_typeof(v_media -> 'subject') = 'string' THEN v_media ->> 'subject' ELSE '' END;
  v_title := 'توثيق درس - ' || v_subject;
  v_message := CASE WHEN jsonb_typeof(v_media -> 'description') = 'string' AND v_media ->> 'description' <> ''
                    THEN v_media ->> 'description' ELSE 'تم رفع توثيق جديد لدرس ' || v_subject || '.' END;
  v_event := 'lessonMedia_' || v_micros;
  IF v_school <> '' AND v_section <> '' THEN
    FOR r IN SELECT * FROM sefta_private.lesson_section_students(v_school, v_media ->> 'gradeName', v_section) LOOP
      v_identity := CASE WHEN r.user_uid <> '' THEN 'uid:' || r.user_uid ELSE 'student:' || r.student_id END;
      CONTINUE WHEN v_identity = ANY (v_seen);
      v_seen := v_seen || v_identity;
      IF r.user_uid <> '' THEN
        v_uids := v_uids || to_jsonb(r.user_uid);
      END IF;
      v_n := v_n + 1;
      INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
      VALUES ('notifications/' || v_event || '_' || v_n || '_' || r.student_id, 'notifications',
              v_event || '_' || v_n || '_' || r.student_id,
              jsonb_build_object(
                'studentId', r.student_id, 'userUid', r.user_uid, 'studentName', r.full_name, 'schoolId', v_school,
                'schoolName', coalesce(v_media ->> 'schoolName', ''), 'gradeName', v_media ->> 'gradeName',
                'sectionId', v_section, 'sectionName', coalesce(v_media ->> 'sectionName', ''), 'subjectName', v_subject,
                'title', v_title, 'message', v_message, 'type', 'lessonMedia', 'eventId', v_event, 'targetType', 'section',
                'sentByUid', v_media ->> 'ownerId', 'sentByName', coalesce(v_media ->> 'teacherName', ''),
                'senderRole', 'teacher', 'isRead', false, 'createdAt', v_now),
              clock_timestamp())
      ON CONFLICT (path) DO NOTHING;
    END LOOP;
  END IF;
  RETURN jsonb_build_object(
    'title', v_title, 'message', v_message, 'recipients', v_uids,
    'data', jsonb_build_object('type', 'lessonMedia', 'eventId', v_event, 'schoolId', v_school,
                               'gradeName', coalesce(v_media ->> 'gradeName', ''), 'sectionId', v_section,
                               'sectionName', coalesce(v_media ->> 'sectionName', ''), 'subjectName', v_subject,
                               'senderRole', 'teacher'));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- "Done" marks

-- Sets or clears an entry's "done" mark for its teacher or the school's manager. Setting it follows the rule of
-- lesson_may_complete.
CREATE OR REPLACE FUNCTION public.sefta_preparation_completion_v1(p_document_id text, p_completed boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_document_id, '');
  v_entry jsonb;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 OR p_completed IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف التحضير غير صالح';
  END IF;
  SELECT d.data INTO v_entry FROM public.sefta_documents d WHERE d.path = 'lesson_plans/' || v_id FOR UPDATE;
  IF v_entry IS NULL OR v_entry -> '_deleted' = 'true'::jsonb OR coalesce(v_entry ->> 'entryType', '') = 'dailyPlan' THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'التحضير غير موجود';
  END IF;
  IF NOT sefta_private.caller_is_active()
     OR NOT (coalesce(v_entry ->> 'ownerId', '') = (SELECT auth.uid()::text)
             OR sefta_private.lesson_caller_manages(sefta_private.lesson_text(v_entry, 'schoolId'))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن تعديل هذا التحضير';
  END IF;
  IF p_completed AND NOT sefta_private.lesson_may_complete(v_entry) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = CASE WHEN sefta_private.lesson_text(v_entry, 'approvalStatus') = 'rejected'
      THEN 'لا يمكن تحديده كمنجز لأن الطلب لم تتم الموافقة عليه.' ELSE 'لا يمكن تحديده كمنجز قبل الموافقة على نفس الطلب.' END;
  END IF;
  UPDATE public.sefta_documents
     SET data = data || jsonb_build_object('isCompleted', p_completed, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE path = 'lesson_plans/' || v_id;
  RETURN jsonb_build_object('documentId', v_id, 'isCompleted', p_completed);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Content approval

-- Files the approval request of a waiting entry. The caller is the entry's teacher; the entry must be stored,
-- pending, of the named school and section. The request (notifications/contentRequest_<plan id>, so a repeated
-- call rewrites it) takes its texts from the stored entry. Answers {requestId, managerUids}: the school's active
-- managers.
CREATE OR REPLACE FUNCTION public.sefta_teacher_submission_create_content_request_v5(
  p_plan_id text, p_school_id text, p_school_name text, p_teacher_id text, p_teacher_name text, p_grade_name text,
  p_section_id text, p_section_name text, p_subject text, p_entry_type text, p_note text, p_reason text,
  p_from_page integer, p_to_page integer, p_exam_date text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_plan_id, '');
  v_uid text := (SELECT auth.uid()::text);
  v_entry jsonb;
  v_school text;
  v_request text;
  v_managers jsonb;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف التحضير غير صالح';
  END IF;
  IF NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'teacher' OR coalesce(p_teacher_id, '') <> v_uid THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'طلب الموافقة من صلاحية المدرس صاحب التحضير فقط';
  END IF;
  SELECT d.data INTO v_entry FROM public.sefta_documents d WHERE d.path = 'lesson_plans/' || v_id FOR UPDATE;
  IF v_entry IS NULL OR v_entry -> '_deleted' = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'التحضير غير موجود';
  END IF;
  v_school := sefta_private.lesson_text(v_entry, 'schoolId');
  IF coalesce(v_entry ->> 'ownerId', '') <> v_uid OR v_school <> sefta_private.trim_ws(coalesce(p_school_id, ''))
     OR sefta_private.lesson_text(v_entry, 'sectionId') <> sefta_private.trim_ws(coalesce(p_section_id, '')) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا التحضير لا يتبع حسابك أو مدرستك';
  END IF;
  IF sefta_private.lesson_text(v_entry, 'approvalStatus') <> 'pending' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'هذا التحضير لا ينتظر الموافقة';
  END IF;
  PERFORM sefta_private.lesson_check_length(jsonb_build_object('note', p_note), 'note', sefta_private.lesson_note_limit(),
                                            'تفاصيل التحضير أو الكوز طويلة جداً؛ الحد الأقصى ');
  PERFORM sefta_private.lesson_check_length(jsonb_build_object('reason', p_reason), 'reason', sefta_private.lesson_reason_limit(),
                                            'سبب طلب الموافقة طويل جداً؛ الحد الأقصى ');
  IF sefta_private.trim_ws(coalesce(p_reason, '')) = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب سبب طلب الموافقة';
  END IF;
  v_request := 'contentRequest_' || v_id;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('notifications/' || v_request, 'notifications', v_request,
          jsonb_build_object(
            'type', 'teacherSubmissionContentApprovalRequest', 'status', 'pending', 'isRead', false,
            'schoolId', v_school, 'schoolName', sefta_private.lesson_text(v_entry, 'schoolName'),
            'teacherId', v_uid, 'teacherName', sefta_private.lesson_text(v_entry, 'teacherName'),
            'planId', v_id, 'entryType', v_entry ->> 'entryType',
            'typeLabel', CASE WHEN v_entry ->> 'entryType' = 'quiz' THEN 'كوز' ELSE 'تحضير' END,
            'subject', sefta_private.lesson_text(v_entry, 'subject'), 'gradeName', coalesce(v_entry ->> 'gradeName', ''),
            'sectionId', sefta_private.lesson_text(v_entry, 'sectionId'),
            'sectionName', sefta_private.lesson_text(v_entry, 'sectionName'),
            'note', sefta_private.lesson_text(v_entry, 'note'), 'reason', sefta_private.trim_ws(p_reason),
            'fromPage', coalesce(v_entry -> 'fromPage', 'null'::jsonb), 'toPage', coalesce(v_entry -> 'toPage', 'null'::jsonb),
            'examDate', CASE WHEN coalesce(p_exam_date, '') = '' THEN 'null'::jsonb ELSE to_jsonb(p_exam_date) END,
            'senderRole', 'teacher', 'createdAt', v_now, 'updatedAt', v_now),
          clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  SELECT coalesce(jsonb_agg(DISTINCT u.document_id), '[]'::jsonb) INTO v_managers
    FROM public.sefta_documents u
   WHERE u.collection_path = 'users'
     AND u.data ->> 'role' = 'manager'
     AND coalesce(u.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
     AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND v_school = ANY (sefta_private.profile_school_ids(u.data));
  RETURN jsonb_build_object('requestId', v_request, 'managerUids', v_managers);
END
$$;

-- Approves or rejects a waiting request: the caller reviews the school's requests, the request is of the expected
-- school and teacher and still pending, and its entry still exists. Approving publishes the entry, rejecting marks it
-- rejected. Answers the reviewed request.
CREATE OR REPLACE FUNCTION public.sefta_teacher_submission_review_content_v4(
  p_request_id text, p_action text, p_expected_school_id text, p_expected_teacher_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_request_id, ''));
  v_request jsonb;
  v_entry jsonb;
  v_status text;
  v_plan text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF coalesce(p_action, '') NOT IN ('approve', 'reject') OR v_id = '' OR strpos(v_id, '/') > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'طلب غير صالح';
  END IF;
  SELECT d.data INTO v_request FROM public.sefta_documents d WHERE d.path = 'notifications/' || v_id FOR UPDATE;
  IF v_request IS NULL OR v_request -> '_deleted' = 'true'::jsonb
     OR v_request ->> 'type' IS DISTINCT FROM 'teacherSubmissionContentApprovalRequest' THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الطلب غير موجود';
  END IF;
  IF NOT sefta_private.lesson_caller_reviews(sefta_private.lesson_text(v_request, 'schoolId'))
     OR sefta_private.lesson_text(v_request, 'schoolId') <> sefta_private.trim_ws(coalesce(p_expected_school_id, ''))
     OR sefta_private.lesson_text(v_request, 'teacherId') <> sefta_private.trim_ws(coalesce(p_expected_teacher_id, '')) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مراجعة طلبات المدرسين من صلاحية إدارة المدرسة فقط';
  END IF;
  IF coalesce(nullif(sefta_private.lesson_text(v_request, 'status'), ''), 'pending') <> 'pending' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تم البت في هذا الطلب من قبل';
  END IF;
  v_plan := sefta_private.lesson_text(v_request, 'planId');
  SELECT d.data INTO v_entry FROM public.sefta_documents d WHERE d.path = 'lesson_plans/' || v_plan FOR UPDATE;
  IF v_plan = '' OR v_entry IS NULL OR v_entry -> '_deleted' = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'التحضير المرتبط بالطلب لم يعد موجوداً';
  END IF;
  v_status := CASE WHEN p_action = 'approve' THEN 'approved' ELSE 'rejected' END;
  UPDATE public.sefta_documents
     SET data = data || jsonb_build_object('approvalStatus', v_status, 'isPublished', p_action = 'approve', 'updatedAt', v_now)
                     || CASE WHEN p_action = 'approve' THEN jsonb_build_object('approvedAt', v_now) ELSE '{}'::jsonb END,
         updated_at = clock_timestamp()
   WHERE path = 'lesson_plans/' || v_plan;
  v_request := v_request || jsonb_build_object('status', v_status, 'reviewedBy', (SELECT auth.uid()::text),
                                               'reviewedAt', v_now, 'updatedAt', v_now);
  UPDATE public.sefta_documents SET data = v_request, updated_at = clock_timestamp() WHERE path = 'notifications/' || v_id;
  RETURN v_request;
END
$$;

-- Marks the school's requests read for the caller who reviews them.
CREATE OR REPLACE FUNCTION public.sefta_teacher_submission_mark_content_read_v4(p_school_id text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
BEGIN
  IF NOT sefta_private.lesson_caller_reviews(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مراجعة طلبات المدرسين من صلاحية إدارة المدرسة فقط';
  END IF;
  UPDATE public.sefta_documents
     SET data = data || jsonb_build_object('isRead', true), updated_at = clock_timestamp()
   WHERE collection_path = 'notifications' AND school_id = v_school
     AND data ->> 'type' = 'teacherSubmissionContentApprovalRequest'
     AND data -> 'isRead' IS DISTINCT FROM 'true'::jsonb;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Grants

REVOKE EXECUTE ON FUNCTION sefta_private.lesson_caller_manages(text), sefta_private.lesson_caller_reviews(text),
  sefta_private.lesson_oversight_schools(), sefta_private.lesson_caller_teaches(text, text, text, text),
  sefta_private.lesson_teacher_teaches(text, text, text, text),
  sefta_private.lesson_record_of_class(jsonb, jsonb), sefta_private.lesson_sending_open(text),
  sefta_private.lesson_may_complete(jsonb), sefta_private.lesson_preview(text), sefta_private.lesson_day_text(text),
  sefta_private.lesson_text(jsonb, text), sefta_private.lesson_live(text, text),
  sefta_private.lesson_section_students(text, text, text), sefta_private.guard_lesson_plans_write(),
  sefta_private.guard_lesson_media_write()
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.lesson_caller_manages(text), sefta_private.lesson_caller_reviews(text),
  sefta_private.lesson_oversight_schools(), sefta_private.lesson_caller_teaches(text, text, text, text),
  sefta_private.lesson_teacher_teaches(text, text, text, text),
  sefta_private.lesson_record_of_class(jsonb, jsonb), sefta_private.lesson_sending_open(text),
  sefta_private.lesson_may_complete(jsonb), sefta_private.lesson_text(jsonb, text)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION sefta_private.lesson_note_limit(), sefta_private.lesson_reason_limit(),
  sefta_private.lesson_description_limit(), sefta_private.lesson_check_length(jsonb, text, integer, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.lesson_note_limit(), sefta_private.lesson_reason_limit(),
  sefta_private.lesson_description_limit(), sefta_private.lesson_check_length(jsonb, text, integer, text)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION sefta_private.lesson_live(text, text), sefta_private.lesson_section_students(text, text, text),
  sefta_private.lesson_preview(text), sefta_private.lesson_day_text(text)
  FROM authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_lesson_plan_notify_v1(text, boolean), public.sefta_lesson_media_notify_v1(text),
  public.sefta_preparation_completion_v1(text, boolean),
  public.sefta_teacher_submission_create_content_request_v5(text, text, text, text, text, text, text, text, text, text, text,
                                                            text, integer, integer, text),
  public.sefta_teacher_submission_review_content_v4(text, text, text, text),
  public.sefta_teacher_submission_mark_content_read_v4(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_lesson_plan_notify_v1(text, boolean), public.sefta_lesson_media_notify_v1(text),
  public.sefta_preparation_completion_v1(text, boolean),
  public.sefta_teacher_submission_create_content_request_v5(text, text, text, text, text, text, text, text, text, text, text,
                                                            text, integer, integer, text),
  public.sefta_teacher_submission_review_content_v4(text, text, text, text),
  public.sefta_teacher_submission_mark_content_read_v4(text)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_lessons_read_owner ON public.sefta_documents;
CREATE POLICY sefta_lessons_read_owner ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('lesson_plans', 'lesson_media')
         AND (data ->> 'ownerId' = (SELECT auth.uid()::text) OR data ->> 'teacherId' = (SELECT auth.uid()::text)));

DROP POLICY IF EXISTS sefta_lessons_read_oversight ON public.sefta_documents;
CREATE POLICY sefta_lessons_read_oversight ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('lesson_plans', 'lesson_media')
         AND school_id = ANY ((SELECT sefta_private.lesson_oversight_schools())::text[]));

DROP POLICY IF EXISTS sefta_lessons_read_student ON public.sefta_documents;
CREATE POLICY sefta_lessons_read_student ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('lesson_plans', 'lesson_media')
         AND sefta_private.lesson_record_of_class(data, (SELECT sefta_private.caller_student_class())));

DROP POLICY IF EXISTS sefta_lessons_insert ON public.sefta_documents;
CREATE POLICY sefta_lessons_insert ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path IN ('lesson_plans', 'lesson_media')
              AND (SELECT sefta_private.caller_role()) IN ('teacher', 'manager')
              AND sefta_private.in_caller_schools(school_id));

DROP POLICY IF EXISTS sefta_lessons_update ON public.sefta_documents;
CREATE POLICY sefta_lessons_update ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path IN ('lesson_plans', 'lesson_media')
         AND (data ->> 'ownerId' = (SELECT auth.uid()::text) OR data ->> 'teacherId' = (SELECT auth.uid()::text)
              OR sefta_private.lesson_caller_manages(school_id)))
  WITH CHECK (collection_path IN ('lesson_plans', 'lesson_media')
              AND (SELECT sefta_private.caller_role()) IN ('teacher', 'manager')
              AND sefta_private.in_caller_schools(school_id));

DROP POLICY IF EXISTS sefta_lessons_delete ON public.sefta_documents;
CREATE POLICY sefta_lessons_delete ON public.sefta_documents AS PERMISSIVE FOR DELETE TO authenticated
  USING (collection_path IN ('lesson_plans', 'lesson_media')
         AND (data ->> 'ownerId' = (SELECT auth.uid()::text) OR data ->> 'teacherId' = (SELECT auth.uid()::text)
              OR sefta_private.lesson_caller_manages(school_id)));

DROP POLICY IF EXISTS sefta_lesson_requests_read ON public.sefta_documents;
CREATE POLICY sefta_lesson_requests_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'notifications'
         AND data ->> 'type' = 'teacherSubmissionContentApprovalRequest'
         AND sefta_private.lesson_caller_reviews(school_id));
