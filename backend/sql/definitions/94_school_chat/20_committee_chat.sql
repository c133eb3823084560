-- The correspondence of an exam committee with the teachers of its schools: one conversation per (teacher,
-- committee, school), thread id "committee_chat_<teacher>_<committee>_<school>" (each part with every character
-- outside A-Z, a-z, 0-9, "_" and "-" made "_"), its messages documents of type committeeChat in
-- exam_committee_messages beside the committee's other messages; and the presence of an open conversation
-- (exam_committee_chat_presence/<uid>), which only the server reads.
--
-- Who may write (nobody writes these collections directly; the procedures take the caller from the session):
--   sefta_exam_committee_chat_send_v1       a teacher of the school to an active committee of that school that is
--                                            shown to teachers, or such a committee to a teacher of one of its
--                                            schools. Sender, recipient, names, time and ids come from the server.
--   sefta_exam_committee_chat_mark_read_v1  marks the caller's own received messages of a thread read.
--   sefta_exam_committee_notices_mark_read_v1 a teacher marks read the committee's other messages to them for that
--                                            school (or for no school).
--   sefta_exam_committee_chat_presence_v1   the caller's own presence document.
--   sefta_exam_committee_chat_is_open       whether the other side of a conversation the caller takes part in has
--                                            it open now (presence active on that thread, refreshed within 60 s).
-- Reading: the existing rule lets the recipient and the committee read; a teacher also reads the messages they sent.

CREATE OR REPLACE FUNCTION sefta_private.committee_chat_clean(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT regexp_replace(coalesce(p_text, ''), '[^A-Za-z0-9_-]', '_', 'g')
$$;

CREATE OR REPLACE FUNCTION sefta_private.committee_chat_thread(p_teacher text, p_committee text, p_school text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT 'committee_chat_' || sefta_private.committee_chat_clean(p_teacher) || '_' || sefta_private.committee_chat_clean(p_committee)
         || '_' || sefta_private.committee_chat_clean(p_school)
$$;

-- A display name of a users record: fullName, else name, else the fallback.
CREATE OR REPLACE FUNCTION sefta_private.committee_chat_name(p_data jsonb, p_fallback text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(btrim(p_data ->> 'fullName'), ''), nullif(btrim(p_data ->> 'name'), ''), p_fallback)
$$;

CREATE OR REPLACE FUNCTION sefta_private.committee_chat_caller() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_role text;
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعذر تحديد الحساب الحالي';
  END IF;
  v_role := sefta_private.caller_role();
  IF v_role NOT IN ('teacher', 'examCommittee') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مراسلة اللجنة متاحة للجنة الامتحانية والمدرسين فقط';
  END IF;
  RETURN v_role;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_exam_committee_chat_send_v1(p_school_id text, p_teacher_uid text, p_committee_uid text,
                                                                    p_text text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_role text := sefta_private.committee_chat_caller();
  v_school text := btrim(coalesce(p_school_id, ''));
  v_teacher_id text := lower(btrim(coalesce(p_teacher_uid, '')));
  v_committee_id text := lower(btrim(coalesce(p_committee_uid, '')));
  v_text text := btrim(coalesce(p_text, ''), E' \t\r\n');
  v_teacher jsonb;
  v_committee jsonb;
  v_school_name text;
  v_thread text;
  v_id text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_sender_role text;
  v_recipient text;
  v_teacher_name text;
  v_committee_name text;
BEGIN
  IF v_text = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب نص الرسالة';
  END IF;
  IF char_length(v_text) > 4000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الرسالة أطول من 4000 حرف';
  END IF;
  IF (v_role = 'teacher' AND v_teacher_id <> v_uid) OR (v_role = 'examCommittee' AND v_committee_id <> v_uid) OR v_school = '' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكنك المراسلة في هذه المحادثة';
  END IF;
  SELECT d.data INTO v_teacher FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = v_teacher_id AND d.data ->> 'role' = 'teacher'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb;
  SELECT d.data INTO v_committee FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = v_committee_id AND d.data ->> 'role' = 'examCommittee'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb;
  IF v_teacher IS NULL OR v_committee IS NULL
     OR NOT (v_school = ANY (sefta_private.profile_school_ids(v_teacher)))
     OR NOT (v_school = ANY (sefta_private.profile_school_ids(v_committee)))
     OR (v_role = 'teacher' AND v_committee -> 'teacherPortalEnabled' = 'false'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكنك المراسلة في هذه المحادثة';
  END IF;

  SELECT coalesce(nullif(btrim(s.data ->> 'name'), ''), nullif(btrim(s.data ->> 'schoolName'), '')) INTO v_school_name
    FROM public.sefta_documents s WHERE s.path = 'schools/' || v_school;
  v_school_name := coalesce(v_school_name, v_school);
  v_teacher_name := sefta_private.committee_chat_name(v_teacher, 'مدرس');
  v_committee_name := sefta_private.committee_chat_name(v_committee, 'اللجنة الامتحانية');
  v_sender_role := CASE WHEN v_role = 'examCommittee' THEN 'examCommittee' ELSE 'teacher' END;
  v_recipient := CASE WHEN v_role = 'teacher' THEN v_committee_id ELSE v_teacher_id END;
  v_thread := sefta_private.committee_chat_thread(v_teacher_id, v_committee_id, v_school);
  v_id := sefta_private.plan_new_id('committee_chat');
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('exam_committee_messages/' || v_id, 'exam_committee_messages', v_id,
          jsonb_build_object('type', 'committeeChat', 'threadId', v_thread, 'teacherUid', v_teacher_id, 'teacherName', v_teacher_name,
                             'committeeUid', v_committee_id, 'committeeName', v_committee_name, 'senderUid', v_uid,
                             'senderRole', v_sender_role,
                             'senderName', CASE WHEN v_role = 'teacher' THEN v_teacher_name ELSE v_committee_name END,
                             'recipientUid', v_recipient, 'schoolId', v_school, 'schoolIds', jsonb_build_array(v_school),
                             'schoolName', v_school_name, 'schoolNames', jsonb_build_array(v_school_name),
                             'title', 'مراسلة اللجنة', 'message', v_text, 'isRead', false, 'createdAt', v_now, 'updatedAt', v_now),
          clock_timestamp());
  RETURN jsonb_build_object('messageId', v_id, 'threadId', v_thread, 'recipientUid', v_recipient, 'senderRole', v_sender_role);
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_exam_committee_chat_mark_read_v1(p_thread_id text) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_count integer;
BEGIN
  PERFORM sefta_private.committee_chat_caller();
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('isRead', true, 'readAt', v_now, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE d.collection_path = 'exam_committee_messages' AND d.data ->> 'type' = 'committeeChat'
     AND d.data ->> 'threadId' = coalesce(p_thread_id, '') AND d.data ->> 'recipientUid' = auth.uid()::text
     AND coalesce(d.data -> 'isRead', 'false'::jsonb) <> 'true'::jsonb;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

-- The committee's other messages to the calling teacher that belong to the conversation with that committee for
-- that school: no committee or that one, and that school (or, without a schoolId, no schools or that one among them).
CREATE OR REPLACE FUNCTION public.sefta_exam_committee_notices_mark_read_v1(p_committee_uid text, p_school_id text) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_committee text := btrim(coalesce(p_committee_uid, ''));
  v_school text := btrim(coalesce(p_school_id, ''));
  v_count integer;
BEGIN
  IF sefta_private.committee_chat_caller() <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الإجراء للمدرسين فقط';
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('isRead', true, 'readAt', v_now, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE d.collection_path = 'exam_committee_messages' AND coalesce(d.data ->> 'type', '') <> 'committeeChat'
     AND d.data ->> 'recipientUid' = auth.uid()::text
     AND coalesce(d.data -> 'isRead', 'false'::jsonb) <> 'true'::jsonb
     AND (btrim(coalesce(d.data ->> 'committeeUid', '')) = '' OR btrim(d.data ->> 'committeeUid') = v_committee)
     AND CASE WHEN btrim(coalesce(d.data ->> 'schoolId', '')) <> '' THEN btrim(d.data ->> 'schoolId') = v_school
              ELSE cardinality(sefta_private.text_list(d.data -> 'schoolIds')) = 0
                   OR v_school = ANY (sefta_private.text_list(d.data -> 'schoolIds')) END;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_exam_committee_chat_presence_v1(p_active boolean, p_school_id text, p_thread_id text)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_school text := btrim(coalesce(p_school_id, ''));
  v_active boolean := coalesce(p_active, false);
BEGIN
  PERFORM sefta_private.committee_chat_caller();
  IF char_length(coalesce(p_thread_id, '')) > 400 OR char_length(v_school) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الحضور غير صالحة';
  END IF;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('exam_committee_chat_presence/' || v_uid, 'exam_committee_chat_presence', v_uid,
          jsonb_build_object('userUid', v_uid, 'schoolId', v_school,
                             'schoolIds', CASE WHEN v_school = '' THEN '[]'::jsonb ELSE jsonb_build_array(v_school) END,
                             'activeThreadId', CASE WHEN v_active THEN coalesce(p_thread_id, '') ELSE '' END,
                             'isActive', v_active, 'updatedAt', sefta_private.iso_utc_text(clock_timestamp())),
          clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_exam_committee_chat_is_open(p_recipient_uid text, p_thread_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_recipient text := lower(btrim(coalesce(p_recipient_uid, '')));
  v_presence jsonb;
  v_at timestamptz;
BEGIN
  PERFORM sefta_private.committee_chat_caller();
  -- Only about the other side of a conversation the caller takes part in.
  IF NOT EXISTS (SELECT 1 FROM public.sefta_documents m
                  WHERE m.collection_path = 'exam_committee_messages' AND m.data ->> 'type' = 'committeeChat'
                    AND m.data ->> 'threadId' = coalesce(p_thread_id, '')
                    AND ((m.data ->> 'teacherUid' = v_uid AND m.data ->> 'committeeUid' = v_recipient)
                         OR (m.data ->> 'committeeUid' = v_uid AND m.data ->> 'teacherUid' = v_recipient))) THEN
    RETURN false;
  END IF;
  SELECT d.data INTO v_presence FROM public.sefta_documents d WHERE d.path = 'exam_committee_chat_presence/' || v_recipient;
  IF v_presence IS NULL OR v_presence -> 'isActive' <> 'true'::jsonb OR v_presence ->> 'activeThreadId' IS DISTINCT FROM p_thread_id THEN
    RETURN false;
  END IF;
  v_at := sefta_private.plan_instant(v_presence ->> 'updatedAt');
  RETURN v_at IS NOT NULL AND v_at >= clock_timestamp() - interval '60 seconds';
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.committee_chat_clean(text), sefta_private.committee_chat_thread(text, text, text),
  sefta_private.committee_chat_name(jsonb, text), sefta_private.committee_chat_caller() FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_exam_committee_chat_send_v1(text, text, text, text),
  public.sefta_exam_committee_chat_mark_read_v1(text), public.sefta_exam_committee_notices_mark_read_v1(text, text),
  public.sefta_exam_committee_chat_presence_v1(boolean, text, text), public.sefta_exam_committee_chat_is_open(text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_exam_committee_chat_send_v1(text, text, text, text),
  public.sefta_exam_committee_chat_mark_read_v1(text), public.sefta_exam_committee_notices_mark_read_v1(text, text),
  public.sefta_exam_committee_chat_presence_v1(boolean, text, text), public.sefta_exam_committee_chat_is_open(text, text)
  TO authenticated;

-- A teacher reads the conversation messages they sent (the recipient's and the committee's reads are the plans rule).
DROP POLICY IF EXISTS sefta_committee_chat_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_committee_chat_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_committee_messages' AND data ->> 'type' = 'committeeChat'
         AND data ->> 'teacherUid' = (SELECT auth.uid()::text));
