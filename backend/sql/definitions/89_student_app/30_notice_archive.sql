-- The student's older notices (the archive pages of the notice list) and read marking.
--
-- A notice is the caller's by the same rule as the read policy of 10_notices_rules.sql: addressed to the caller's
-- account (userUid), or to the caller's student record before it had an account (studentId theirs, no userUid and
-- no monitorUid). The list leaves out the kinds that have pages of their own.
--
-- Read marking goes through the procedure for every notice, live or archived: a student's session has no write right
-- on notifications, so nothing but isRead and readAt of the caller's own notice can change this way.

-- Up to 25 of the caller's notices strictly older than the cursor (created_at, document id), newest first, each as
-- {document_id, data, created_at}; created_at in UTC ISO-8601 with microseconds, so a cursor made from it is exact.
CREATE OR REPLACE FUNCTION public.ostrel_student_notice_archive_v1(p_before text, p_before_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_student text;
  v_before timestamptz := 'infinity';
  v_result jsonb;
BEGIN
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_is_hidden_student() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية عرض هذه الإشعارات';
  END IF;
  IF p_before IS NOT NULL AND btrim(p_before) <> '' THEN
    BEGIN
      v_before := p_before::timestamptz;
    EXCEPTION WHEN others THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'موضع الصفحة غير صالح';
    END;
  END IF;
  v_student := sefta_private.caller_student_id();

  WITH own AS (
    SELECT d.document_id, d.data, d.created_at
      FROM public.sefta_documents d
     WHERE d.collection_path = 'notifications'
       AND d.data @> jsonb_build_object('userUid', v_uid)
    UNION
    SELECT d.document_id, d.data, d.created_at
      FROM public.sefta_documents d
     WHERE v_student IS NOT NULL
       AND d.collection_path = 'notifications'
       AND d.student_id = v_student
  ), page AS (
    SELECT o.*
      FROM own o
     WHERE true
       AND (o.data ->> 'userUid' = v_uid
            OR (v_student IS NOT NULL AND o.data ->> 'studentId' = v_student
                AND coalesce(o.data ->> 'userUid', '') = '' AND coalesce(o.data ->> 'monitorUid', '') = ''))
       AND coalesce(o.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(btrim(o.data ->> 'type'), '') NOT IN ('behavior', 'tuitionPayment', 'scheduleUpdate', 'examScheduleUpdate',
                                                          'managerAbsence')
       AND (o.created_at, o.document_id) < (v_before, coalesce(p_before_id, ''))
     ORDER BY o.created_at DESC, o.document_id DESC
     LIMIT 25
  )
  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'document_id', p.document_id,
           'data', p.data,
           'created_at', to_char(p.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'))
         ORDER BY p.created_at DESC, p.document_id DESC), '[]'::jsonb)
    INTO v_result
    FROM page p;
  RETURN v_result;
END
$$;

-- Marks one of the caller's notices read (isRead true, readAt now in UTC ISO-8601); another's notice, or one already
-- read, is left as it is. Answers {updated: whether it changed}.
CREATE OR REPLACE FUNCTION public.ostrel_student_notice_read_v1(p_document_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student text;
  v_count integer;
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_is_hidden_student() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تعديل هذا الإشعار';
  END IF;
  IF p_document_id IS NULL OR btrim(p_document_id) = '' THEN
    RETURN jsonb_build_object('updated', false);
  END IF;
  v_student := sefta_private.caller_student_id();
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('isRead', true,
                                             'readAt', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
         updated_at = clock_timestamp()
   WHERE d.path = 'notifications/' || p_document_id
     AND (d.data ->> 'userUid' = auth.uid()::text
          OR (v_student IS NOT NULL AND d.data ->> 'studentId' = v_student
              AND coalesce(d.data ->> 'userUid', '') = '' AND coalesce(d.data ->> 'monitorUid', '') = ''))
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND d.data -> 'isRead' IS DISTINCT FROM 'true'::jsonb;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN jsonb_build_object('updated', v_count > 0);
END
$$;

REVOKE EXECUTE ON FUNCTION public.ostrel_student_notice_archive_v1(text, text) FROM PUBLIC, anon;
REVOKE EXECUTE ON FUNCTION public.ostrel_student_notice_read_v1(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.ostrel_student_notice_archive_v1(text, text) TO authenticated;
GRANT EXECUTE ON FUNCTION public.ostrel_student_notice_read_v1(text) TO authenticated;
