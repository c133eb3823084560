-- A teacher's notice to a group of students: every live student of one grade of one of the teacher's schools, or
-- the students of one section of that grade. One in-app notice (collection notifications, type
-- "teacherGroupNotice") is written per recipient account; the caller then asks for the push with the answered
-- account ids (send-notification decides on its own whom the caller may address).
--
-- Who may send: an active teacher, to a school of their own scope (schoolIds, schoolId or an assignment's school);
-- any grade and section of that school. The recipients are chosen here from the stored students at the moment of
-- the send; nothing the client sends names a student. Texts: a title of at most 200 and a message of at most 4000
-- characters. The event id is the idempotency key: the same sender repeating it writes nothing more and gets the
-- stored count; another sender's event id is refused.
--
-- The destination key: "__ALL_GRADE__" (the whole grade), "__NO_SECTION__" (the grade's students without a
-- section: no section name, or "غير محدد"; targetType "gradeDirect") or "section:" + section id + ":" + section name
-- (the id may be empty; the name may itself hold ":"). A section is matched by id when the key carries one and a student has it,
-- else by the student's section name.

CREATE OR REPLACE FUNCTION sefta_private.teacher_notice_caller_school(p_school_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إرسال الإشعارات من هذه الصفحة متاح للمدرس فقط';
  END IF;
  IF coalesce(p_school_id, '') = '' OR NOT sefta_private.trim_ws(p_school_id) = ANY (sefta_private.caller_school_ids()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'اختر مدرسة من مدارسك';
  END IF;
END
$$;

-- The grades and sections of the school's live students, for the teacher's choice of destination:
-- [{gradeName, sectionId, sectionName}], each once, by grade then section name. Nothing else of a student is answered.
CREATE OR REPLACE FUNCTION public.sefta_teacher_notice_targets_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
BEGIN
  PERFORM sefta_private.teacher_notice_caller_school(v_school);
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object('gradeName', t.grade, 'sectionId', t.section_id, 'sectionName', t.section_name)
                     ORDER BY t.grade COLLATE "C", t.section_name COLLATE "C", t.section_id COLLATE "C")
      FROM (SELECT DISTINCT sefta_private.trim_ws(coalesce(s.data ->> 'gradeName', '')) AS grade,
                            sefta_private.trim_ws(coalesce(s.data ->> 'sectionId', '')) AS section_id,
                            sefta_private.trim_ws(coalesce(s.data ->> 'sectionName', '')) AS section_name
              FROM public.sefta_documents s
             WHERE s.collection_path = 'students' AND s.school_id = v_school
               AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb) t
     WHERE t.grade <> ''), '[]'::jsonb);
END
$$;

-- Writes the notices of one send. Answers {eventId, recipientCount, externalIds, title, message, targetType,
-- destinationName, repeated}.
CREATE OR REPLACE FUNCTION public.sefta_teacher_group_notice_send_v1(p_event_id text, p_school_id text, p_grade_name text,
                                                                    p_destination_key text, p_title text, p_message text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_grade text := sefta_private.trim_ws(coalesce(p_grade_name, ''));
  v_key text := coalesce(p_destination_key, '');
  v_title_in text := sefta_private.trim_ws(coalesce(p_title, ''));
  v_message_in text := sefta_private.trim_ws(coalesce(p_message, ''));
  v_section_id text := '';
  v_section_name text := '';
  v_parts text[];
  v_target text;
  v_label text;
  v_profile jsonb;
  v_teacher text;
  v_title text;
  v_message text;
  v_school_name text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_count integer;
  v_ids jsonb;
  v_other integer;
BEGIN
  PERFORM sefta_private.teacher_notice_caller_school(v_school);
  IF p_event_id IS NULL OR p_event_id !~ '^teacherNotice_[0-9]{6,20}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف الإشعار غير صالح';
  END IF;
  IF v_grade = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر الصف';
  END IF;
  IF v_title_in = '' OR v_message_in = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب عنوان الإشعار ونص الرسالة';
  END IF;
  IF char_length(v_title_in) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عنوان الإشعار أطول من 200 حرف';
  END IF;
  IF char_length(v_message_in) > 4000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نص الإشعار أطول من 4000 حرف';
  END IF;
  IF v_key = '__ALL_GRADE__' THEN
    v_target := 'grade';
    v_label := 'كل طلاب الصف';
  ELSIF v_key = '__NO_SECTION__' THEN
    -- The grade's students without a section (no section name, or "غير محدد").
    v_target := 'gradeDirect';
    v_label := 'طلاب الصف بدون شعبة';
  ELSIF v_key LIKE 'section:%' THEN
    v_parts := string_to_array(v_key, ':');
    v_section_id := sefta_private.trim_ws(coalesce(v_parts[2], ''));
    v_section_name := sefta_private.trim_ws(coalesce(array_to_string(v_parts[3:], ':'), ''));
    IF v_section_id = '' AND v_section_name = '' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'جهة الإرسال غير صالحة';
    END IF;
    v_target := 'section';
    v_label := 'الشعبة ' || v_section_name;
  ELSE
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'جهة الإرسال غير صالحة';
  END IF;

  -- A repeated send: the sender's own answers what was stored, another sender's is refused. Sends of one event id
  -- run one after the other, so a repeat that arrives while the first is still writing waits for it and answers
  -- its count (without the lock it would find nothing yet, insert nothing and answer 0 recipients).
  PERFORM pg_advisory_xact_lock(hashtextextended('notifications/teacherGroupNotice/' || p_event_id, 0));
  SELECT count(*) FILTER (WHERE d.data ->> 'sentByUid' = v_uid), count(*) FILTER (WHERE d.data ->> 'sentByUid' IS DISTINCT FROM v_uid)
    INTO v_count, v_other
    FROM public.sefta_documents d
   WHERE d.collection_path = 'notifications' AND d.data ->> 'type' = 'teacherGroupNotice' AND d.data ->> 'eventId' = p_event_id;
  IF v_other > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'معرّف الإشعار مستخدم لإشعار آخر';
  END IF;
  IF v_count > 0 THEN
    RETURN jsonb_build_object('eventId', p_event_id, 'recipientCount', v_count, 'externalIds', '[]'::jsonb, 'repeated', true);
  END IF;

  v_profile := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_teacher := coalesce(nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'fullName', '')), ''),
                        nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'name', '')), ''), 'مدرس');
  v_title := 'تبليغ من المدرس - ' || v_teacher;
  v_message := v_title_in || ': ' || v_message_in;
  SELECT coalesce(nullif(sefta_private.trim_ws(coalesce(d.data ->> 'name', '')), ''), sefta_private.trim_ws(coalesce(d.data ->> 'schoolName', '')), '')
    INTO v_school_name
    FROM public.sefta_documents d WHERE d.collection_path = 'schools' AND d.document_id = v_school;

  WITH grade AS (
    SELECT s.document_id AS student_id, s.data, s.created_at,
           sefta_private.trim_ws(coalesce(s.data ->> 'userUid', '')) AS user_uid
      FROM public.sefta_documents s
     WHERE s.collection_path = 'students' AND s.school_id = v_school
       AND sefta_private.trim_ws(coalesce(s.data ->> 'gradeName', '')) = v_grade
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
  ), chosen AS (
    SELECT g.*, CASE WHEN g.user_uid <> '' THEN 'uid:' || g.user_uid ELSE 'student:' || g.student_id END AS recipient
      FROM grade g
     WHERE v_target = 'grade'
        OR (v_target = 'gradeDirect' AND sefta_private.trim_ws(coalesce(g.data ->> 'sectionName', '')) IN ('', 'غير محدد'))
        OR (v_target = 'section' AND v_section_id <> '' AND sefta_private.trim_ws(coalesce(g.data ->> 'sectionId', '')) = v_section_id)
        OR (v_target = 'section' AND (v_section_id = '' OR sefta_private.trim_ws(coalesce(g.data ->> 'sectionId', '')) <> v_section_id)
            AND sefta_private.trim_ws(coalesce(g.data ->> 'sectionName', '')) = v_section_name AND v_section_name <> '')
  ), firsts AS (
    SELECT DISTINCT ON (c.recipient) c.* FROM chosen c ORDER BY c.recipient, c.created_at, c.student_id
  ), written AS (
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
    SELECT 'notifications/' || p_event_id || '_' || f.student_id, 'notifications', p_event_id || '_' || f.student_id,
           jsonb_build_object(
             'studentId', f.student_id, 'userUid', f.user_uid, 'studentName', coalesce(f.data ->> 'fullName', ''),
             'schoolId', v_school, 'schoolName', v_school_name, 'gradeName', v_grade,
             'sectionId', coalesce(f.data ->> 'sectionId', ''), 'sectionName', coalesce(f.data ->> 'sectionName', ''),
             'targetType', v_target, 'targetName', v_label, 'title', v_title, 'message', v_message,
             'originalTitle', v_title_in, 'type', 'teacherGroupNotice', 'eventId', p_event_id, 'sentByUid', v_uid,
             'sentByName', v_teacher, 'senderRole', 'teacher', 'isRead', false, 'createdAt', v_now),
           clock_timestamp()
      FROM firsts f
    ON CONFLICT (path) DO NOTHING
    RETURNING 1
  )
  SELECT (SELECT count(*) FROM written),
         (SELECT coalesce(jsonb_agg(f.user_uid ORDER BY f.created_at, f.student_id) FILTER (WHERE f.user_uid <> ''), '[]'::jsonb)
            FROM firsts f)
    INTO v_count, v_ids;

  RETURN jsonb_build_object('eventId', p_event_id, 'recipientCount', v_count, 'externalIds', v_ids, 'title', v_title,
                            'message', v_message, 'targetType', v_target, 'destinationName', v_label, 'repeated', false);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.teacher_notice_caller_school(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.teacher_notice_caller_school(text) TO authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_teacher_notice_targets_v1(text),
  public.sefta_teacher_group_notice_send_v1(text, text, text, text, text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_teacher_notice_targets_v1(text),
  public.sefta_teacher_group_notice_send_v1(text, text, text, text, text, text) TO authenticated;
