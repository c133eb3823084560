-- Managers' notices to students: send (one in-app notice per recipient), the sender's history with read counts and
-- the push state, edit and withdraw; and the release of the push of a stored notice (server function
-- sefta-release-delivery, which runs sefta_private.release_notice_delivery as the caller).
--
-- Who may send: an active manager (or the system administrator), to students of the manager's own schools only:
-- every given school must be one of the caller's, a chosen student must be a live student of one of them. The event
-- id is the idempotency key: a repeated id (by the same sender) answers the stored count and stores nothing; another
-- sender's event id is refused. Texts: a title of at most 200 and a message of at most 4000 characters.

REVOKE ALL ON sefta_private.manager_notices FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION sefta_private.manager_notice_check_texts(p_title text, p_message text) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_title IS NULL OR btrim(p_title) = '' OR p_message IS NULL OR btrim(p_message) = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب العنوان والمحتوى';
  END IF;
  IF char_length(p_title) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عنوان التبليغ أطول من 200 حرف';
  END IF;
  IF char_length(p_message) > 4000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نص التبليغ أطول من 4000 حرف';
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.manager_notice_caller_check() RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active()
     OR NOT (sefta_private.caller_role() = 'manager' OR sefta_private.is_super_admin()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إرسال التبليغات للطلاب متاح لمدير المدرسة فقط';
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_manager_notice_send_app_v1(p_event_id text, p_school_ids jsonb, p_title text, p_message text,
                                                                 p_student_id text DEFAULT NULL, p_grade text DEFAULT NULL,
                                                                 p_section text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_admin boolean;
  v_scope text[];
  v_schools text[];
  v_title text := btrim(coalesce(p_title, ''));
  v_message text := btrim(coalesce(p_message, ''));
  v_student text := nullif(btrim(coalesce(p_student_id, '')), '');
  v_grade text := nullif(btrim(coalesce(p_grade, '')), '');
  v_section text := nullif(btrim(coalesce(p_section, '')), '');
  v_existing sefta_private.manager_notices;
  v_sender_name text;
  v_now text := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
  v_count integer;
BEGIN
  PERFORM sefta_private.manager_notice_caller_check();
  IF p_event_id IS NULL OR p_event_id !~ '^[A-Za-z0-9_.:-]{8,200}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف التبليغ غير صالح';
  END IF;
  PERFORM sefta_private.manager_notice_check_texts(v_title, v_message);

  -- A repeated event: the sender's own is answered as it was stored.
  SELECT * INTO v_existing FROM sefta_private.manager_notices WHERE event_id = p_event_id FOR UPDATE;
  IF FOUND THEN
    IF v_existing.sender <> v_uid THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'معرّف التبليغ مستخدم لتبليغ آخر';
    END IF;
    RETURN jsonb_build_object('recipientCount', v_existing.recipient_count, 'eventId', p_event_id, 'repeated', true);
  END IF;

  IF p_school_ids IS NULL OR jsonb_typeof(p_school_ids) <> 'array' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرسة مرتبطة بحسابك.';
  END IF;
  SELECT coalesce(array_agg(DISTINCT btrim(e)) FILTER (WHERE btrim(e) <> ''), '{}') INTO v_schools
    FROM jsonb_array_elements_text(p_school_ids) e;
  v_admin := sefta_private.is_super_admin();
  v_scope := sefta_private.caller_school_ids();
  IF cardinality(v_schools) = 0 OR (NOT v_admin AND NOT (v_schools <@ v_scope)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'اختر مدرسة مرتبطة بحسابك.';
  END IF;

  SELECT coalesce(nullif(btrim(p.data ->> 'fullName'), ''), nullif(btrim(p.data ->> 'name'), ''), 'مدير المدرسة')
    INTO v_sender_name
    FROM public.sefta_documents p WHERE p.path = 'users/' || v_uid::text;
  v_sender_name := coalesce(v_sender_name, 'مدير المدرسة');

  WITH recipients AS (
    SELECT s.document_id AS student_id, s.data
      FROM public.sefta_documents s
     WHERE s.collection_path = 'students'
       AND s.school_id = ANY (v_schools)
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
       AND (v_student IS NULL OR s.document_id = v_student)
       AND (v_grade IS NULL OR btrim(coalesce(s.data ->> 'gradeName', '')) = v_grade)
       AND (v_section IS NULL OR btrim(coalesce(s.data ->> 'sectionId', '')) = v_section
            OR btrim(coalesce(s.data ->> 'sectionName', '')) = v_section)
  ), written AS (
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
    SELECT 'notifications/' || p_event_id || '_' || r.student_id, 'notifications', p_event_id || '_' || r.student_id,
           jsonb_build_object(
             'type', 'managerNotice', 'eventId', p_event_id, 'title', v_title, 'originalTitle', v_title,
             'message', v_message, 'isRead', false, 'createdAt', v_now,
             'studentId', r.student_id, 'userUid', btrim(coalesce(r.data ->> 'userUid', '')),
             'studentName', coalesce(r.data ->> 'fullName', ''), 'schoolId', coalesce(r.data ->> 'schoolId', ''),
             'schoolName', coalesce(r.data ->> 'schoolName', ''), 'gradeName', coalesce(r.data ->> 'gradeName', ''),
             'sectionId', coalesce(r.data ->> 'sectionId', ''), 'sectionName', coalesce(r.data ->> 'sectionName', ''),
             'targetType', CASE WHEN v_student IS NULL THEN 'allStudents' ELSE 'oneStudent' END,
             'sentByUid', v_uid::text, 'sentByName', v_sender_name, 'senderRole', 'manager'),
           clock_timestamp()
      FROM recipients r
    ON CONFLICT (path) DO NOTHING
    RETURNING 1
  )
  SELECT count(*) INTO v_count FROM written;

  IF v_student IS NOT NULL AND v_count = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'اختر مدرسة مرتبطة بحسابك.';
  END IF;

  INSERT INTO sefta_private.manager_notices (event_id, sender, sender_name, school_ids, student_id, title, message, recipient_count,
                                             push_state)
  VALUES (p_event_id, v_uid, v_sender_name, v_schools, v_student, v_title, v_message, v_count,
          CASE WHEN v_count = 0 THEN 'none' ELSE 'pending' END);
  RETURN jsonb_build_object('recipientCount', v_count, 'eventId', p_event_id);
END
$$;

-- The caller's sent notices, newest first (at most 100): the notice as written, its recipients, how many have read
-- it, the push state in Arabic and whether it was withdrawn.
CREATE OR REPLACE FUNCTION public.sefta_manager_notice_history_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_result jsonb;
BEGIN
  PERFORM sefta_private.manager_notice_caller_check();
  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'eventId', n.event_id, 'originalTitle', n.title, 'body', n.message, 'recipientCount', n.recipient_count,
           'readCount', (SELECT count(*) FROM public.sefta_documents d
                          WHERE d.collection_path = 'notifications'
                            AND d.document_id LIKE replace(replace(n.event_id, '_', '\_'), '%', '\%') || '\_%'
                            AND d.data ->> 'eventId' = n.event_id
                            AND d.data -> 'isRead' = 'true'::jsonb),
           'pushState', CASE n.push_state WHEN 'pending' THEN 'بانتظار الإرسال' WHEN 'sending' THEN 'قيد الإرسال'
                                          WHEN 'sent' THEN 'أُرسل' WHEN 'none' THEN 'لا يوجد مستلمون'
                                          WHEN 'no_devices' THEN 'لا توجد أجهزة مسجلة' WHEN 'failed' THEN 'تعذر الإرسال'
                                          ELSE n.push_state END,
           'createdAt', to_char(n.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
           '_deleted', n.withdrawn)
         ORDER BY n.created_at DESC), '[]'::jsonb)
    INTO v_result
    FROM (SELECT * FROM sefta_private.manager_notices
           WHERE sender = auth.uid()
           ORDER BY created_at DESC
           LIMIT 100) n;
  RETURN v_result;
END
$$;

-- Edits the title and text of the caller's notice in every recipient's copy, or withdraws it (the copies are
-- removed from the students' app; the history keeps the row marked withdrawn). A withdrawn notice is not edited again.
CREATE OR REPLACE FUNCTION public.sefta_manager_notice_update_v1(p_event_id text, p_title text, p_message text, p_delete boolean)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_notice sefta_private.manager_notices;
  v_title text := btrim(coalesce(p_title, ''));
  v_message text := btrim(coalesce(p_message, ''));
  v_count integer;
BEGIN
  PERFORM sefta_private.manager_notice_caller_check();
  SELECT * INTO v_notice FROM sefta_private.manager_notices WHERE event_id = p_event_id FOR UPDATE;
  IF NOT FOUND OR v_notice.sender <> auth.uid() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن تعديل هذا التبليغ';
  END IF;
  IF v_notice.withdrawn THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'التبليغ مسحوب من التطبيق';
  END IF;
  IF coalesce(p_delete, false) THEN
    DELETE FROM public.sefta_documents d
     WHERE d.collection_path = 'notifications'
       AND d.path LIKE 'notifications/' || replace(replace(p_event_id, '_', '\_'), '%', '\%') || '\_%'
       AND d.data ->> 'eventId' = p_event_id;
    UPDATE sefta_private.manager_notices SET withdrawn = true, updated_at = clock_timestamp() WHERE event_id = p_event_id;
    RETURN jsonb_build_object('withdrawn', true);
  END IF;
  PERFORM sefta_private.manager_notice_check_texts(v_title, v_message);
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('title', v_title, 'originalTitle', v_title, 'message', v_message,
                                             'updatedAt', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'notifications'
     AND d.path LIKE 'notifications/' || replace(replace(p_event_id, '_', '\_'), '%', '\%') || '\_%'
     AND d.data ->> 'eventId' = p_event_id;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  UPDATE sefta_private.manager_notices SET title = v_title, message = v_message, updated_at = clock_timestamp()
   WHERE event_id = p_event_id;
  RETURN jsonb_build_object('updated', v_count);
END
$$;

-- Delivers the push of one stored notice once: only its sender may release it, and only while it waits; the state
-- moves to sent, no_devices (no recipient has an app account) or failed. Pushes go to the recipients' accounts with
-- the notice's event id, so a tap opens the notice.
CREATE OR REPLACE FUNCTION sefta_private.release_notice_delivery(p_event_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_notice sefta_private.manager_notices;
  v_uids text[];
  v_message text;
BEGIN
  PERFORM sefta_private.manager_notice_caller_check();
  UPDATE sefta_private.manager_notices SET push_state = 'sending', updated_at = clock_timestamp()
   WHERE event_id = p_event_id AND sender = auth.uid() AND push_state = 'pending' AND NOT withdrawn
  RETURNING * INTO v_notice;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('released', false);
  END IF;
  SELECT coalesce(array_agg(DISTINCT d.data ->> 'userUid') FILTER (WHERE coalesce(d.data ->> 'userUid', '') <> ''), '{}')
    INTO v_uids
    FROM public.sefta_documents d
   WHERE d.collection_path = 'notifications'
     AND d.path LIKE 'notifications/' || replace(replace(p_event_id, '_', '\_'), '%', '\%') || '\_%'
     AND d.data ->> 'eventId' = p_event_id;
  IF cardinality(v_uids) = 0 THEN
    UPDATE sefta_private.manager_notices SET push_state = 'no_devices' WHERE event_id = p_event_id;
    RETURN jsonb_build_object('released', false, 'recipients', 0);
  END IF;
  v_message := CASE WHEN char_length(v_notice.message) > 600 THEN left(v_notice.message, 600) || '…' ELSE v_notice.message END;
  BEGIN
    PERFORM sefta_private.enqueue_push(v_uids, false, left('تبليغ من الإدارة - ' || v_notice.title, 300), v_message,
                                       jsonb_build_object('type', 'managerNotice', 'eventId', p_event_id, 'senderRole', 'manager'));
    UPDATE sefta_private.manager_notices SET push_state = 'sent' WHERE event_id = p_event_id;
  EXCEPTION WHEN others THEN
    UPDATE sefta_private.manager_notices SET push_state = 'failed' WHERE event_id = p_event_id;
    RETURN jsonb_build_object('released', false, 'error', SQLERRM);
  END;
  RETURN jsonb_build_object('released', true, 'recipients', cardinality(v_uids));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.manager_notice_check_texts(text, text) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION sefta_private.manager_notice_caller_check() FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION sefta_private.release_notice_delivery(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.release_notice_delivery(text) TO authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_manager_notice_send_app_v1(text, jsonb, text, text, text, text, text) FROM PUBLIC, anon;
REVOKE EXECUTE ON FUNCTION public.sefta_manager_notice_history_v1() FROM PUBLIC, anon;
REVOKE EXECUTE ON FUNCTION public.sefta_manager_notice_update_v1(text, text, text, boolean) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_manager_notice_send_app_v1(text, jsonb, text, text, text, text, text) TO authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_manager_notice_history_v1() TO authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_manager_notice_update_v1(text, text, text, boolean) TO authenticated;
