-- Daily plans and the committees' switch that opens them to a teacher.
--
-- Records:
--   exam_committee_messages/<schoolId>_<teacherUid>   type "dailyPlanAccess": whether the teacher may send daily plans
--                                                     for that school (one document per school and teacher, shared
--                                                     by all committees of the school: the last switch wins)
--   lesson_plans (entryType "dailyPlan")              a teacher's plan of one day for one of its classes; the lesson
--                                                     rules (94_lessons) already keep it to its own teacher and
--                                                     school and hide it from students
--
-- Who may do what (checked here):
--   committee (active, role examCommittee): switches access for the teachers linked to one of its own schools, only
--     through sefta_plan_daily_access_set_v1; reads the access documents of its schools.
--   teacher: reads its own access documents (the recipient rule of 10_plan_rules); writes a daily plan only while
--     access is on for that school, only for one of its own assignments there, and never without details.
--   nobody writes access documents directly.

-- Whether a committee has opened daily plans for the teacher in the school (the access document's enabled is the
-- boolean true).
CREATE OR REPLACE FUNCTION sefta_private.plan_daily_access_open(p_school_id text, p_teacher_uid text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((
    SELECT d.data -> 'enabled' = 'true'::jsonb
      FROM public.sefta_documents d
     WHERE d.path = 'exam_committee_messages/' || p_school_id || '_' || p_teacher_uid
       AND d.data ->> 'type' = 'dailyPlanAccess'
       AND d.data ->> 'schoolId' = p_school_id
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), false)
$$;

-- Switches a teacher's daily plans on or off for one of the calling committee's schools. The teacher must be linked
-- to that school; its name is read from its own record. Answers the stored access document.
CREATE OR REPLACE FUNCTION public.sefta_plan_daily_access_set_v1(p_school_id text, p_school_name text, p_teacher_uid text,
  p_enabled boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_uid text := sefta_private.trim_ws(coalesce(p_teacher_uid, ''));
  v_name text := sefta_private.trim_ws(coalesce(p_school_name, ''));
  v_teacher jsonb;
  v_id text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_data jsonb;
BEGIN
  IF v_school = '' OR v_uid = '' OR strpos(v_school, '/') > 0 OR strpos(v_uid, '/') > 0 OR p_enabled IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تعذر تحديد المدرس أو المدرسة';
  END IF;
  PERFORM sefta_private.plan_require_committee(v_school);
  SELECT t.data INTO v_teacher FROM sefta_private.plan_school_teacher_rows(v_school) t
   WHERE coalesce(nullif(sefta_private.plan_field(t.data, 'uid'), ''), t.document_id) = v_uid OR t.document_id = v_uid
   LIMIT 1;
  IF v_teacher IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا المدرس غير مرتبط بهذه المدرسة';
  END IF;
  IF v_name = '' THEN
    v_name := v_school;
  END IF;
  v_id := v_school || '_' || v_uid;
  v_data := jsonb_build_object(
    'type', 'dailyPlanAccess', 'teacherUid', v_uid,
    'teacherName', coalesce(nullif(sefta_private.plan_field(v_teacher, 'fullName'), ''),
                            nullif(sefta_private.plan_field(v_teacher, 'name'), ''), 'مدرس'),
    'recipientUid', v_uid, 'senderUid', auth.uid()::text, 'senderRole', 'examCommittee',
    'schoolId', v_school, 'schoolIds', jsonb_build_array(v_school),
    'schoolName', v_name, 'schoolNames', jsonb_build_array(v_name),
    'enabled', p_enabled, 'isRead', true, 'updatedAt', v_now, 'createdAt', v_now,
    'committeeUid', auth.uid()::text);
  PERFORM sefta_private.plan_put('exam_committee_messages', v_id, v_data, true);
  RETURN v_data || jsonb_build_object('_documentId', v_id);
END
$$;

-- What stops the calling teacher from storing this daily plan ('' when nothing): access open for the school, one of
-- its own assignments there, details given. It answers for the caller only.
CREATE OR REPLACE FUNCTION sefta_private.plan_daily_plan_problem(p_data jsonb) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.plan_daily_access_open(sefta_private.plan_field(p_data, 'schoolId'), auth.uid()::text) THEN
    RETURN 'الخطة اليومية غير مفعلة لك في هذه المدرسة';
  END IF;
  IF sefta_private.plan_caller_assignment(p_data || jsonb_build_object('subject', coalesce(p_data -> 'subjectName', '""'::jsonb))) IS NULL THEN
    RETURN 'هذه المادة غير مرتبطة بك في هذه المدرسة';
  END IF;
  IF sefta_private.trim_ws(coalesce(p_data ->> 'details', '')) = '' THEN
    RETURN 'اكتب تفاصيل الخطة اليومية أولاً.';
  END IF;
  IF length(p_data ->> 'details') > 20000 OR length(coalesce(p_data ->> 'title', '')) > 500 THEN
    RETURN 'تفاصيل الخطة أطول من المسموح';
  END IF;
  RETURN '';
END
$$;

-- The daily-plan rules beside the lesson rules (which keep the plan to its teacher and school).
CREATE OR REPLACE FUNCTION sefta_private.guard_daily_plan_write() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_problem text;
BEGIN
  IF current_user <> 'authenticated' OR sefta_private.is_super_admin() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.data -> '_deleted' = 'true'::jsonb THEN
    RETURN NEW;
  END IF;
  v_problem := sefta_private.plan_daily_plan_problem(NEW.data);
  IF v_problem <> '' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = v_problem;
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_daily_plan_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_daily_plan_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'lesson_plans' AND NEW.data ->> 'entryType' = 'dailyPlan')
  EXECUTE FUNCTION sefta_private.guard_daily_plan_write();

REVOKE EXECUTE ON FUNCTION sefta_private.plan_daily_access_open(text, text), sefta_private.plan_daily_plan_problem(jsonb)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.plan_daily_plan_problem(jsonb) TO authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_plan_daily_access_set_v1(text, text, text, boolean) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_plan_daily_access_set_v1(text, text, text, boolean) TO authenticated;

-- A committee reads the access documents of its schools, whichever committee switched them last.
DROP POLICY IF EXISTS sefta_plan_daily_access_read_committee ON public.sefta_documents;
CREATE POLICY sefta_plan_daily_access_read_committee ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_committee_messages'
         AND data ->> 'type' = 'dailyPlanAccess'
         AND (SELECT sefta_private.caller_role()) = 'examCommittee'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_plan_reader_schools())::text[]));
