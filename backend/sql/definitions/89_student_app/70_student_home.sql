-- The student's home: its few figures and its four latest events, worked out on the server from the caller's own
-- records, so the home never reads the student's whole notice list or attendance history.
--
-- Both serve only a signed-in student (the role student, its profile naming its student record, the account active
-- and the student not withdrawn: the parents use the student's own account) and only that student's records:
-- - the daily register records the manager keeps for the student (attendanceType dailyGeneral, source manager), as
--   the attendance read rule admits them (studentId the caller's);
-- - the notices of the student's record the notice read rule admits (10_notices_rules.sql): studentId the caller's,
--   and addressed to the caller's account (userUid) or to the record before it had one (no userUid, no monitorUid);
--   staff notices about the student carry the student's id too but are addressed to the staff member, so they are
--   never counted here.
-- Deleted records (_deleted true) count nowhere. Everything is read through the index by student record.

-- Refuses everyone but a signed-in, active, not withdrawn student whose profile names a student record, and answers
-- that record's id.
CREATE OR REPLACE FUNCTION sefta_private.require_home_student() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student text;
BEGIN
  IF auth.uid() IS NOT NULL AND sefta_private.caller_is_active() AND NOT sefta_private.caller_is_hidden_student() THEN
    v_student := sefta_private.caller_student_id();
  END IF;
  IF v_student IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'الصفحة الرئيسية للطالب متاحة لحساب الطالب فقط';
  END IF;
  RETURN v_student;
END
$$;

-- The notices of the student record the notice read rule gives the caller (p_uid their account): studentId the
-- record, addressed to that account or to no account and no monitor, not deleted. Plain SQL, so each procedure's
-- statement takes it in and reads it through the index by student record.
CREATE OR REPLACE FUNCTION sefta_private.home_student_notices(p_student text, p_uid text) RETURNS SETOF public.sefta_documents
LANGUAGE sql STABLE AS $$
  SELECT d.*
    FROM public.sefta_documents d
   WHERE d.collection_path = 'notifications'
     AND d.student_id = p_student
     AND (d.data ->> 'userUid' = p_uid
          OR (coalesce(d.data ->> 'userUid', '') = '' AND coalesce(d.data ->> 'monitorUid', '') = ''))
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- {presentDays, absentDays, unreadCount, unreadTypes}: the manager's daily records of the student whose status is
-- present or absent, the student's notices whose isRead is not the boolean true, and the distinct trimmed types of
-- those notices (the program sorts them into its sections).
CREATE OR REPLACE FUNCTION public.sefta_student_home_figures_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_student text := sefta_private.require_home_student();
  v_present bigint;
  v_absent bigint;
  v_unread bigint;
  v_types jsonb;
BEGIN
  SELECT count(*) FILTER (WHERE d.data ->> 'status' = 'حاضر'), count(*) FILTER (WHERE d.data ->> 'status' = 'غائب')
    INTO v_present, v_absent
    FROM public.sefta_documents d
   WHERE d.collection_path = 'attendance'
     AND d.student_id = v_student
     AND d.data ->> 'attendanceType' = 'dailyGeneral'
     AND d.data ->> 'source' = 'manager'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;

  SELECT count(*), coalesce(jsonb_agg(DISTINCT coalesce(btrim(d.data ->> 'type'), '')), '[]'::jsonb)
    INTO v_unread, v_types
    FROM sefta_private.home_student_notices(v_student, v_uid) d
   WHERE d.data -> 'isRead' IS DISTINCT FROM 'true'::jsonb;

  RETURN jsonb_build_object('presentDays', v_present, 'absentDays', v_absent, 'unreadCount', v_unread,
                            'unreadTypes', v_types);
END
$$;

-- The student's four newest notices without a page of their own (not behavior, tuitionPayment, scheduleUpdate or
-- managerAbsence), newest first by their createdAt (an ISO-8601 date and time; one that does not read as a time
-- comes last), each as {document_id, data}.
CREATE OR REPLACE FUNCTION public.sefta_student_latest_events_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_student text := sefta_private.require_home_student();
  v_result jsonb;
BEGIN
  SELECT coalesce(jsonb_agg(jsonb_build_object('document_id', e.document_id, 'data', e.data) ORDER BY e.n), '[]'::jsonb)
    INTO v_result
    FROM (SELECT d.document_id, d.data,
                 row_number() OVER (ORDER BY sefta_private.grade_change_time(d.data -> 'createdAt') DESC NULLS LAST,
                                             d.created_at DESC, d.document_id DESC) AS n
            FROM sefta_private.home_student_notices(v_student, v_uid) d
           WHERE coalesce(btrim(d.data ->> 'type'), '') NOT IN ('behavior', 'tuitionPayment', 'scheduleUpdate', 'managerAbsence')
           ORDER BY sefta_private.grade_change_time(d.data -> 'createdAt') DESC NULLS LAST, d.created_at DESC, d.document_id DESC
           LIMIT 4) e;
  RETURN v_result;
END
$$;

REVOKE ALL ON FUNCTION sefta_private.require_home_student(), sefta_private.home_student_notices(text, text)
  FROM PUBLIC, anon, authenticated;
REVOKE ALL ON FUNCTION public.sefta_student_home_figures_v1(), public.sefta_student_latest_events_v1() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_student_home_figures_v1(), public.sefta_student_latest_events_v1() TO authenticated;
