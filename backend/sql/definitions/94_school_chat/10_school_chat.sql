-- The teacher–student school chat: one conversation per (school, teacher account, student account), thread id
-- "<school id>_<teacher uid>_<student uid>", its messages the documents of school_chat_messages/<thread id>.
--
-- Who may chat: a teacher of the school (role teacher, the school among the profile's schools) and a live student of
-- that school who has an app account and sits in a section one of the teacher's assignments for that school names
-- (sectionId or rosterSectionId). Nobody writes the messages directly; the procedures below do, as the caller:
--   sefta_chat_send_app_v1        the caller is the thread's teacher or its student; senderUid, createdAt and the
--                                 thread's fields come from the server; a repeated message id of the same sender
--                                 stores nothing again, another sender's id is refused; a student cannot write to
--                                 a teacher whose messaging switch (teacher_chat_settings) is off.
--   sefta_chat_manage_message_v1  the teacher edits or deletes their own messages only (a deleted message's text is
--                                 removed from the store).
--   sefta_chat_inbox_v1           the caller's chat partners in one of their schools with the unread counts.
--   sefta_chat_mark_read_v1       moves the caller's own read mark of a thread they take part in.
--   sefta_chat_unread_v1          the caller's unread messages in one school.
--   release_chat_delivery         (server function sefta-release-delivery) pushes a message to the other side once,
--                                 released by its sender only.
-- Reading: the two participants read their thread's messages while the school is one of theirs (the realtime feed
-- follows the same rule); the system administrator reads all (10_documents).

REVOKE ALL ON sefta_private.school_chat_threads FROM PUBLIC, anon, authenticated;
REVOKE ALL ON sefta_private.school_chat_releases FROM PUBLIC, anon, authenticated;

-- The live users record of an account (null when none or soft-deleted).
CREATE OR REPLACE FUNCTION sefta_private.chat_profile(p_uid uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  IF p_uid IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = p_uid::text
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_data;
END
$$;

-- A text as a uuid, or null when it is not one.
CREATE OR REPLACE FUNCTION sefta_private.chat_uuid(p_text text) RETURNS uuid
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_text IS NULL OR btrim(p_text) !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
    RETURN NULL;
  END IF;
  RETURN lower(btrim(p_text))::uuid;
END
$$;

-- The sections of one school that a teacher's assignments name.
CREATE OR REPLACE FUNCTION sefta_private.chat_teacher_sections(p_teacher jsonb, p_school text) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_teacher IS NULL OR jsonb_typeof(p_teacher -> 'assignments') <> 'array' THEN
    RETURN '{}';
  END IF;
  RETURN coalesce((SELECT array_agg(DISTINCT a.value ->> k.key)
                     FROM jsonb_array_elements(p_teacher -> 'assignments') AS a(value)
                     CROSS JOIN (VALUES ('sectionId'), ('rosterSectionId')) AS k(key)
                    WHERE jsonb_typeof(a.value) = 'object' AND a.value ->> 'schoolId' = p_school
                      AND jsonb_typeof(a.value -> k.key) = 'string' AND a.value ->> k.key <> ''), '{}');
END
$$;

-- The teacher's subject names for the sections given (the subjects a student of them is taught by that teacher).
CREATE OR REPLACE FUNCTION sefta_private.chat_teacher_subjects(p_teacher jsonb, p_school text, p_section text) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_teacher IS NULL OR jsonb_typeof(p_teacher -> 'assignments') <> 'array' THEN
    RETURN '[]'::jsonb;
  END IF;
  RETURN coalesce((SELECT jsonb_agg(DISTINCT s.name)
                     FROM (SELECT btrim(coalesce(nullif(a.value ->> 'subjectName', ''), a.value ->> 'subject', '')) AS name
                             FROM jsonb_array_elements(p_teacher -> 'assignments') AS a(value)
                            WHERE jsonb_typeof(a.value) = 'object' AND a.value ->> 'schoolId' = p_school
                              AND (a.value ->> 'sectionId' = p_section OR a.value ->> 'rosterSectionId' = p_section)) s
                    WHERE s.name <> ''), '[]'::jsonb);
END
$$;

-- A teacher account that may chat in the school: role teacher, not switched off, the school among its schools.
CREATE OR REPLACE FUNCTION sefta_private.chat_teacher_ok(p_teacher jsonb, p_school text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  RETURN p_teacher IS NOT NULL AND p_teacher ->> 'role' = 'teacher'
     AND coalesce(p_teacher -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
     AND p_school = ANY (sefta_private.profile_school_ids(p_teacher));
END
$$;

-- The live student record of a student account in the school (null when the account is no student of it, hidden,
-- or the record is removed or hidden).
CREATE OR REPLACE FUNCTION sefta_private.chat_student_record(p_student_uid uuid, p_school text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_profile jsonb := sefta_private.chat_profile(p_student_uid);
  v_data jsonb;
BEGIN
  IF v_profile IS NULL OR v_profile ->> 'role' <> 'student' OR v_profile -> 'studentSoftDeleted' = 'true'::jsonb
     OR coalesce(v_profile -> 'isActive', 'true'::jsonb) = 'false'::jsonb
     OR jsonb_typeof(v_profile -> 'studentId') <> 'string' OR v_profile ->> 'studentId' = '' THEN
    RETURN NULL;
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = v_profile ->> 'studentId'
     AND d.school_id = p_school
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_data;
END
$$;

-- Whether the teacher and the student may correspond in the school (see the head of this file).
CREATE OR REPLACE FUNCTION sefta_private.chat_pair_ok(p_school text, p_teacher uuid, p_student uuid) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_teacher jsonb := sefta_private.chat_profile(p_teacher);
  v_student jsonb;
BEGIN
  IF p_school IS NULL OR p_school = '' OR NOT sefta_private.chat_teacher_ok(v_teacher, p_school) THEN
    RETURN false;
  END IF;
  v_student := sefta_private.chat_student_record(p_student, p_school);
  RETURN v_student IS NOT NULL AND coalesce(v_student ->> 'sectionId', '') <> ''
     AND v_student ->> 'sectionId' = ANY (sefta_private.chat_teacher_sections(v_teacher, p_school));
END
$$;

-- The caller's side checks shared by every procedure: signed in, active, a teacher or a student, and the school one
-- of the caller's. Answers the caller's role.
CREATE OR REPLACE FUNCTION sefta_private.chat_caller(p_school text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_role text;
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'سجّل الدخول لاستخدام المراسلة';
  END IF;
  v_role := sefta_private.caller_role();
  IF v_role NOT IN ('teacher', 'student') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'المراسلة متاحة للمدرسين والطلاب فقط';
  END IF;
  IF p_school IS NULL OR btrim(p_school) = '' OR NOT (p_school = ANY (sefta_private.caller_school_ids())) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'المدرسة غير مرتبطة بحسابك';
  END IF;
  RETURN v_role;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.chat_now_text() RETURNS text
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

CREATE OR REPLACE FUNCTION sefta_private.chat_check_text(p_text text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_text text := btrim(coalesce(p_text, ''), E' \t\r\n');
BEGIN
  IF v_text = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب نص الرسالة';
  END IF;
  IF char_length(v_text) > 5000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الرسالة أطول من 5000 حرف';
  END IF;
  RETURN v_text;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

CREATE OR REPLACE FUNCTION public.sefta_chat_send_app_v1(p_school_id text, p_teacher_id text, p_student_id text, p_text text,
                                                         p_message_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_school text := btrim(coalesce(p_school_id, ''));
  v_role text;
  v_teacher uuid := sefta_private.chat_uuid(p_teacher_id);
  v_student uuid := sefta_private.chat_uuid(p_student_id);
  v_text text;
  v_thread text;
  v_path text;
  v_existing jsonb;
  v_now text;
BEGIN
  v_role := sefta_private.chat_caller(v_school);
  IF v_teacher IS NULL OR v_student IS NULL
     OR (v_role = 'teacher' AND v_teacher <> v_uid) OR (v_role = 'student' AND v_student <> v_uid) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكنك المراسلة في هذه المحادثة';
  END IF;
  IF p_message_id IS NULL OR p_message_id !~ '^[A-Za-z0-9_.-]{8,200}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف الرسالة غير صالح';
  END IF;
  v_text := sefta_private.chat_check_text(p_text);
  v_thread := v_school || '_' || v_teacher::text || '_' || v_student::text;
  v_path := 'school_chat_messages/' || v_thread || '/' || p_message_id;

  -- A retried send: the sender's own stored message is the answer, nothing is stored again.
  SELECT d.data INTO v_existing FROM public.sefta_documents d WHERE d.path = v_path;
  IF FOUND THEN
    IF v_existing ->> 'senderUid' IS DISTINCT FROM v_uid::text THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'معرّف الرسالة مستخدم لرسالة أخرى';
    END IF;
    RETURN jsonb_build_object('threadId', v_thread, 'messageId', p_message_id, 'repeated', true);
  END IF;

  IF NOT sefta_private.chat_pair_ok(v_school, v_teacher, v_student) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكنك المراسلة في هذه المحادثة';
  END IF;
  IF v_role = 'student' AND EXISTS (
       SELECT 1 FROM public.sefta_documents s
        WHERE s.path = 'teacher_chat_settings/' || v_school || '_' || v_teacher::text
          AND s.data -> 'enabled' = 'false'::jsonb
          AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'أوقف المدرس استقبال الرسائل حالياً';
  END IF;

  v_now := sefta_private.chat_now_text();
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (v_path, 'school_chat_messages/' || v_thread, p_message_id,
          jsonb_build_object('threadId', v_thread, 'schoolId', v_school, 'teacherUid', v_teacher::text,
                             'studentUid', v_student::text, 'senderUid', v_uid::text, 'senderRole', v_role,
                             'text', v_text, 'createdAt', v_now, 'isDeleted', false),
          clock_timestamp());
  INSERT INTO sefta_private.school_chat_threads AS t (thread_id, school_id, teacher_uid, student_uid, last_message_at)
  VALUES (v_thread, v_school, v_teacher, v_student, clock_timestamp())
  ON CONFLICT (thread_id) DO UPDATE SET last_message_at = excluded.last_message_at;
  -- The sender has seen their own message.
  IF v_role = 'teacher' THEN
    UPDATE sefta_private.school_chat_threads SET teacher_read_upto = greatest(teacher_read_upto, v_now) WHERE thread_id = v_thread;
  ELSE
    UPDATE sefta_private.school_chat_threads SET student_read_upto = greatest(student_read_upto, v_now) WHERE thread_id = v_thread;
  END IF;
  RETURN jsonb_build_object('threadId', v_thread, 'messageId', p_message_id, 'createdAt', v_now);
END
$$;

-- The teacher's edit ("edit", with the new text) or deletion ("delete") of one of their own messages.
CREATE OR REPLACE FUNCTION public.sefta_chat_manage_message_v1(p_school_id text, p_student_uid text, p_message_id text,
                                                               p_action text, p_text text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_school text := btrim(coalesce(p_school_id, ''));
  v_student uuid := sefta_private.chat_uuid(p_student_uid);
  v_path text;
  v_message jsonb;
  v_text text;
BEGIN
  IF sefta_private.chat_caller(v_school) <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الرسائل وحذفها متاح للمدرس فقط';
  END IF;
  IF p_action IS NULL OR p_action NOT IN ('edit', 'delete') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الإجراء غير معروف';
  END IF;
  IF v_student IS NULL OR p_message_id IS NULL OR p_message_id !~ '^[A-Za-z0-9_.-]{1,200}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الرسالة غير موجودة';
  END IF;
  v_path := 'school_chat_messages/' || v_school || '_' || v_uid::text || '_' || v_student::text || '/' || p_message_id;
  SELECT d.data INTO v_message FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF NOT FOUND OR coalesce(v_message -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الرسالة غير موجودة';
  END IF;
  IF v_message ->> 'senderUid' IS DISTINCT FROM v_uid::text THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكنك تعديل رسائل الطرف الآخر';
  END IF;
  IF v_message -> 'isDeleted' = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الرسالة محذوفة';
  END IF;
  IF p_action = 'edit' THEN
    v_text := sefta_private.chat_check_text(p_text);
    UPDATE public.sefta_documents
       SET data = data || jsonb_build_object('text', v_text, 'editedAt', sefta_private.chat_now_text()), updated_at = clock_timestamp()
     WHERE path = v_path;
  ELSE
    UPDATE public.sefta_documents
       SET data = (data - 'editedAt') || jsonb_build_object('text', '', 'isDeleted', true, 'deletedAt', sefta_private.chat_now_text()),
           updated_at = clock_timestamp()
     WHERE path = v_path;
  END IF;
  RETURN jsonb_build_object('messageId', p_message_id, 'action', p_action);
END
$$;

-- The caller's chat partners in one school, each with the conversation's newest message and the caller's unread
-- count: a teacher's students (the sections of the teacher's assignments there, with an app account), or a
-- student's teachers (those whose assignments there name the student's section, with their subjects).
CREATE OR REPLACE FUNCTION public.sefta_chat_inbox_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_school text := btrim(coalesce(p_school_id, ''));
  v_role text;
  v_me jsonb;
  v_school_name text;
  v_record jsonb;
  v_result jsonb;
BEGIN
  v_role := sefta_private.chat_caller(v_school);
  v_me := sefta_private.caller_profile();
  SELECT coalesce(nullif(btrim(s.data ->> 'name'), ''), nullif(btrim(s.data ->> 'schoolName'), ''), '') INTO v_school_name
    FROM public.sefta_documents s WHERE s.path = 'schools/' || v_school;
  v_school_name := coalesce(v_school_name, '');

  IF v_role = 'teacher' THEN
    WITH partners AS (
      SELECT DISTINCT ON (u.document_id) u.document_id::uuid AS uid, st.data AS student
        FROM public.sefta_documents st
        JOIN public.sefta_documents u
          ON u.collection_path = 'users' AND u.data ->> 'role' = 'student'
         AND u.data ->> 'studentId' = st.document_id
         AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
         AND coalesce(u.data -> 'studentSoftDeleted', 'false'::jsonb) <> 'true'::jsonb
         AND coalesce(u.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
       WHERE st.collection_path = 'students' AND st.school_id = v_school
         AND st.section_id = ANY (sefta_private.chat_teacher_sections(v_me, v_school))
         AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
         AND coalesce(st.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
         AND u.document_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
       ORDER BY u.document_id
    )
    SELECT coalesce(jsonb_agg(jsonb_build_object(
             'uid', p.uid::text,
             'name', coalesce(nullif(btrim(p.student ->> 'fullName'), ''), nullif(btrim(p.student ->> 'name'), ''), ''),
             'gradeName', coalesce(p.student ->> 'gradeName', ''), 'sectionName', coalesce(p.student ->> 'sectionName', ''),
             'schoolName', v_school_name)
             || sefta_private.chat_thread_summary(v_school || '_' || v_uid::text || '_' || p.uid::text, true)), '[]'::jsonb)
      INTO v_result FROM partners p;
    RETURN v_result;
  END IF;

  v_record := sefta_private.chat_student_record(v_uid, v_school);
  IF v_record IS NULL OR coalesce(v_record ->> 'sectionId', '') = '' THEN
    RETURN '[]'::jsonb;
  END IF;
  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'uid', t.document_id,
           'name', coalesce(nullif(btrim(t.data ->> 'fullName'), ''), nullif(btrim(t.data ->> 'name'), ''), 'مدرس'),
           'subjects', sefta_private.chat_teacher_subjects(t.data, v_school, v_record ->> 'sectionId'),
           'schoolName', v_school_name)
           || sefta_private.chat_thread_summary(v_school || '_' || t.document_id || '_' || v_uid::text, false)), '[]'::jsonb)
    INTO v_result
    FROM public.sefta_documents t
   WHERE t.collection_path = 'users' AND t.data ->> 'role' = 'teacher'
     AND coalesce(t.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND t.document_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
     AND sefta_private.chat_teacher_ok(t.data, v_school)
     AND (v_record ->> 'sectionId') = ANY (sefta_private.chat_teacher_sections(t.data, v_school));
  RETURN v_result;
END
$$;

-- The newest message of a thread and the reader's unread count ({unreadCount, lastMessage, lastMessageAt}).
CREATE OR REPLACE FUNCTION sefta_private.chat_thread_summary(p_thread text, p_teacher_reads boolean) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_thread sefta_private.school_chat_threads;
  v_last jsonb;
  v_unread bigint;
BEGIN
  SELECT * INTO v_thread FROM sefta_private.school_chat_threads WHERE thread_id = p_thread;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('unreadCount', 0, 'lastMessage', '', 'lastMessageAt', '');
  END IF;
  SELECT d.data INTO v_last FROM public.sefta_documents d
   WHERE d.collection_path = 'school_chat_messages/' || p_thread
   ORDER BY d.data ->> 'createdAt' DESC, d.document_id DESC LIMIT 1;
  v_unread := sefta_private.chat_unread_in(v_thread, p_teacher_reads);
  RETURN jsonb_build_object('unreadCount', v_unread,
                            'lastMessage', CASE WHEN v_last -> 'isDeleted' = 'true'::jsonb THEN 'تم حذف هذه الرسالة'
                                                ELSE coalesce(v_last ->> 'text', '') END,
                            'lastMessageAt', coalesce(v_last ->> 'createdAt', ''));
END
$$;

-- The messages of the other side in one thread newer than the reader's mark (deleted ones left out).
CREATE OR REPLACE FUNCTION sefta_private.chat_unread_in(p_thread sefta_private.school_chat_threads, p_teacher_reads boolean) RETURNS bigint
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_count bigint;
BEGIN
  SELECT count(*) INTO v_count FROM public.sefta_documents d
   WHERE d.collection_path = 'school_chat_messages/' || p_thread.thread_id
     AND d.data ->> 'senderUid' = (CASE WHEN p_teacher_reads THEN p_thread.student_uid ELSE p_thread.teacher_uid END)::text
     AND coalesce(d.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data ->> 'createdAt', '') > (CASE WHEN p_teacher_reads THEN p_thread.teacher_read_upto ELSE p_thread.student_read_upto END);
  RETURN v_count;
END
$$;

-- Marks the caller's side of a thread read up to the named message (the newest the caller has seen). A thread the
-- caller takes no part in, or a message of another thread, is refused.
CREATE OR REPLACE FUNCTION public.sefta_chat_mark_read_v1(p_thread_id text, p_message_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_thread sefta_private.school_chat_threads;
  v_at text;
BEGIN
  SELECT * INTO v_thread FROM sefta_private.school_chat_threads WHERE thread_id = coalesce(p_thread_id, '');
  IF NOT FOUND OR v_uid IS NULL OR v_uid NOT IN (v_thread.teacher_uid, v_thread.student_uid) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'المحادثة غير متاحة';
  END IF;
  PERFORM sefta_private.chat_caller(v_thread.school_id);
  SELECT d.data ->> 'createdAt' INTO v_at FROM public.sefta_documents d
   WHERE d.path = 'school_chat_messages/' || v_thread.thread_id || '/' || coalesce(p_message_id, '');
  IF v_at IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الرسالة غير موجودة';
  END IF;
  IF v_uid = v_thread.teacher_uid THEN
    UPDATE sefta_private.school_chat_threads SET teacher_read_upto = greatest(teacher_read_upto, v_at) WHERE thread_id = v_thread.thread_id;
  ELSE
    UPDATE sefta_private.school_chat_threads SET student_read_upto = greatest(student_read_upto, v_at) WHERE thread_id = v_thread.thread_id;
  END IF;
  RETURN jsonb_build_object('threadId', v_thread.thread_id, 'readUpTo', v_at);
END
$$;

-- The caller's unread chat messages in one of their schools (0 for accounts that do not chat there).
CREATE OR REPLACE FUNCTION public.sefta_chat_unread_v1(p_school_id text) RETURNS bigint
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_school text := btrim(coalesce(p_school_id, ''));
  v_role text := sefta_private.chat_caller(v_school);
  v_total bigint := 0;
  v_thread sefta_private.school_chat_threads;
BEGIN
  FOR v_thread IN SELECT * FROM sefta_private.school_chat_threads t
                   WHERE t.school_id = v_school
                     AND ((v_role = 'teacher' AND t.teacher_uid = v_uid) OR (v_role = 'student' AND t.student_uid = v_uid)) LOOP
    v_total := v_total + sefta_private.chat_unread_in(v_thread, v_role = 'teacher');
  END LOOP;
  RETURN v_total;
END
$$;

-- Pushes one stored message to the other side of its thread, once; only its sender releases it. p_rest is
-- "<thread id>:<message id>". The push goes straight to the outbox (a student's message is delivered too, while
-- students may not send pushes of their own).
CREATE OR REPLACE FUNCTION sefta_private.release_chat_delivery(p_rest text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_thread_id text := split_part(coalesce(p_rest, ''), ':', 1);
  v_message_id text := split_part(coalesce(p_rest, ''), ':', 2);
  v_path text;
  v_thread sefta_private.school_chat_threads;
  v_message jsonb;
  v_recipient text;
  v_sender_name text;
  v_title text;
  v_text text;
  v_data jsonb;
  v_outbox uuid;
BEGIN
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'سجّل الدخول لاستخدام المراسلة';
  END IF;
  IF v_thread_id = '' OR v_message_id = '' OR split_part(p_rest, ':', 3) <> '' THEN
    RETURN jsonb_build_object('released', false);
  END IF;
  SELECT * INTO v_thread FROM sefta_private.school_chat_threads WHERE thread_id = v_thread_id;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('released', false);
  END IF;
  v_path := 'school_chat_messages/' || v_thread_id || '/' || v_message_id;
  SELECT d.data INTO v_message FROM public.sefta_documents d WHERE d.path = v_path;
  IF NOT FOUND OR v_message ->> 'senderUid' IS DISTINCT FROM v_uid::text OR v_message -> 'isDeleted' = 'true'::jsonb THEN
    RETURN jsonb_build_object('released', false);
  END IF;
  INSERT INTO sefta_private.school_chat_releases (message_path) VALUES (v_path) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('released', false, 'repeated', true);
  END IF;
  v_recipient := CASE WHEN v_uid = v_thread.teacher_uid THEN v_thread.student_uid ELSE v_thread.teacher_uid END::text;
  v_sender_name := CASE WHEN v_uid = v_thread.teacher_uid
                        THEN coalesce(nullif(btrim(sefta_private.chat_profile(v_uid) ->> 'fullName'), ''),
                                      nullif(btrim(sefta_private.chat_profile(v_uid) ->> 'name'), ''), 'المدرس')
                        ELSE coalesce(nullif(btrim(sefta_private.chat_student_record(v_uid, v_thread.school_id) ->> 'fullName'), ''),
                                      'الطالب') END;
  v_title := left('رسالة من ' || v_sender_name, 300);
  v_text := coalesce(v_message ->> 'text', '');
  v_text := CASE WHEN char_length(v_text) > 600 THEN left(v_text, 600) || '…' ELSE v_text END;
  -- No eventId: a chat message is no notice, so a tap must not look for one (it opens no page of its own).
  v_data := jsonb_build_object('type', 'schoolChat', 'messageId', v_message_id, 'threadId', v_thread_id,
                               'schoolId', v_thread.school_id, 'senderUid', v_uid::text);
  INSERT INTO sefta_private.push_outbox (sender, broadcast, recipients, title, message, data)
  VALUES (v_uid, false, ARRAY[v_recipient], v_title, v_text, v_data)
  RETURNING id INTO v_outbox;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
  SELECT 'push_deliveries/' || g.id, 'push_deliveries', g.id,
         jsonb_build_object('recipientUid', v_recipient, 'title', v_title, 'message', v_text, 'data', v_data,
                            'createdAt', sefta_private.iso_utc_text(clock_timestamp()), 'outboxId', v_outbox::text)
    FROM (SELECT gen_random_uuid()::text AS id) g;
  RETURN jsonb_build_object('released', true, 'recipients', 1);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.chat_profile(uuid), sefta_private.chat_uuid(text),
  sefta_private.chat_teacher_sections(jsonb, text), sefta_private.chat_teacher_subjects(jsonb, text, text),
  sefta_private.chat_teacher_ok(jsonb, text), sefta_private.chat_student_record(uuid, text),
  sefta_private.chat_pair_ok(text, uuid, uuid), sefta_private.chat_caller(text), sefta_private.chat_now_text(),
  sefta_private.chat_check_text(text), sefta_private.chat_thread_summary(text, boolean),
  sefta_private.chat_unread_in(sefta_private.school_chat_threads, boolean)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION sefta_private.release_chat_delivery(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.release_chat_delivery(text) TO authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_chat_send_app_v1(text, text, text, text, text),
  public.sefta_chat_manage_message_v1(text, text, text, text, text), public.sefta_chat_inbox_v1(text),
  public.sefta_chat_mark_read_v1(text, text), public.sefta_chat_unread_v1(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_chat_send_app_v1(text, text, text, text, text),
  public.sefta_chat_manage_message_v1(text, text, text, text, text), public.sefta_chat_inbox_v1(text),
  public.sefta_chat_mark_read_v1(text, text), public.sefta_chat_unread_v1(text) TO authenticated;

-- The two participants read their thread while its school is one of theirs.
DROP POLICY IF EXISTS sefta_school_chat_read_participants ON public.sefta_documents;
CREATE POLICY sefta_school_chat_read_participants ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path LIKE 'school_chat_messages/%'
         AND (data ->> 'teacherUid' = (SELECT auth.uid()::text) OR data ->> 'studentUid' = (SELECT auth.uid()::text))
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[]));
