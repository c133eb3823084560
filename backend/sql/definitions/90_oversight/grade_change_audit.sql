-- Supervisors' reading of the mark change log (grade_change_logs, written by the marks rules only).
--
-- A supervisor who opens the log marks the changes shown as read for themselves: their id joins the
-- change's readByMonitorIds, so the unread count of every device of that viewer drops. Nobody writes
-- the log through the table, so the reading is recorded here: the viewer is always the caller (an id
-- of someone else is refused), only changes the caller may read are touched, and the id is added once
-- to the list as it stands at that moment (row locked), never to a list the caller sent.

CREATE OR REPLACE FUNCTION public.sefta_grade_change_logs_mark_read_v1(p_ids text[], p_viewer text) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_role text;
  v_schools text[];
  v_admin boolean;
  v_row record;
  v_list jsonb;
  v_marked integer := 0;
BEGIN
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الحساب معطل';
  END IF;
  IF p_viewer IS DISTINCT FROM v_uid::text THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن تسجيل القراءة باسم حساب آخر';
  END IF;
  v_role := sefta_private.caller_role();
  v_admin := sefta_private.is_super_admin();
  IF NOT v_admin AND v_role NOT IN ('manager', 'investor', 'founder', 'monitor', 'examCommittee') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'سجل تغييرات الدرجات للإدارة والمتابعة فقط';
  END IF;
  IF p_ids IS NULL OR cardinality(p_ids) = 0 THEN
    RETURN 0;
  END IF;
  IF cardinality(p_ids) > 1000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عدد السجلات أكبر من المسموح في طلب واحد';
  END IF;
  v_schools := sefta_private.caller_school_ids();
  FOR v_row IN
    SELECT d.path, d.data
      FROM public.sefta_documents d
     WHERE d.collection_path = 'grade_change_logs'
       AND d.document_id = ANY (p_ids)
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND (v_admin OR d.data ->> 'schoolId' = ANY (v_schools))
     ORDER BY d.path
       FOR UPDATE
  LOOP
    v_list := CASE WHEN jsonb_typeof(v_row.data -> 'readByMonitorIds') = 'array'
                   THEN v_row.data -> 'readByMonitorIds' ELSE '[]'::jsonb END;
    CONTINUE WHEN EXISTS (SELECT 1 FROM jsonb_array_elements(v_list) e WHERE e.value #>> '{}' = p_viewer);
    UPDATE public.sefta_documents
       SET data = v_row.data || jsonb_build_object(
             'readByMonitorIds', v_list || to_jsonb(p_viewer),
             'lastReadAt', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'))
     WHERE path = v_row.path;
    v_marked := v_marked + 1;
  END LOOP;
  RETURN v_marked;
END
$$;

REVOKE ALL ON FUNCTION public.sefta_grade_change_logs_mark_read_v1(text[], text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_grade_change_logs_mark_read_v1(text[], text) TO authenticated;

-- A change's time is sefta_private.grade_change_time (migration 0622, beside the index built on it).

-- How many mark changes of the asked schools the caller has not seen: changes newer than p_since (the caller's
-- last-seen marker, an ISO-8601 time; missing or unreadable counts every change) that do not hold the caller's id
-- in readByMonitorIds (at most 100), and the newest time among them: {"count": n, "newest": "<ISO time>" or null}. The schools
-- are those of the asked ones the caller supervises (manager, accounts department, founder, monitor, exam
-- committee, by the schools their own record names; the administrator every asked school); others count nothing,
-- as the log's read rule hides their rows. Refused for a disabled account, for more than 500 ids and for a caller
-- who supervises no school (teachers, students).
-- The changes are read through the schools' index by change time from the marker on, and the count stops at 100
-- (the homes show "99+" from 100 on): the cost follows at most a hundred new changes, not the size of the log nor how
-- much of it was never seen.
CREATE OR REPLACE FUNCTION public.sefta_grade_changes_unseen_v1(p_school_ids text[], p_since text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_schools text[] := sefta_private.caller_asked_schools(p_school_ids, sefta_private.caller_exam_staff_school_ids(),
                                                         'سجل تغييرات الدرجات للإدارة والمتابعة فقط');
  v_since timestamptz;
  v_count bigint;
  v_newest timestamptz;
BEGIN
  v_since := coalesce(sefta_private.grade_change_time(to_jsonb(p_since)), '-infinity'::timestamptz);
  -- A change without a readers list (or with one that is no list) is read by nobody: the test of the list is
  -- unknown there, and an unknown would leave the change out.
  -- The count, then the newest by the index read backwards (its first row): the time is never worked out again.
  SELECT count(*) INTO v_count
    FROM (SELECT 1
            FROM public.sefta_documents d
           WHERE d.collection_path = 'grade_change_logs'
             AND d.school_id = ANY (v_schools)
             AND sefta_private.grade_change_time(d.data -> 'changedAt') > v_since
             AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
             AND NOT coalesce(jsonb_typeof(d.data -> 'readByMonitorIds') = 'array'
                              AND d.data -> 'readByMonitorIds' @> jsonb_build_array(v_uid::text), false)
           LIMIT 100) c;
  IF v_count > 0 THEN
    SELECT max(n.at) INTO v_newest
      FROM unnest(v_schools) AS s(id)
      CROSS JOIN LATERAL (
        SELECT sefta_private.grade_change_time(d.data -> 'changedAt') AS at
          FROM public.sefta_documents d
         WHERE d.collection_path = 'grade_change_logs'
           AND d.school_id = s.id
           AND sefta_private.grade_change_time(d.data -> 'changedAt') > v_since
           AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
           AND NOT coalesce(jsonb_typeof(d.data -> 'readByMonitorIds') = 'array'
                            AND d.data -> 'readByMonitorIds' @> jsonb_build_array(v_uid::text), false)
         ORDER BY sefta_private.grade_change_time(d.data -> 'changedAt') DESC
         LIMIT 1) n;
  END IF;
  RETURN jsonb_build_object('count', v_count,
                            'newest', CASE WHEN v_newest IS NULL THEN NULL ELSE to_jsonb(sefta_private.iso_utc_text(v_newest)) END);
END
$$;

REVOKE ALL ON FUNCTION public.sefta_grade_changes_unseen_v1(text[], text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_grade_changes_unseen_v1(text[], text) TO authenticated, service_role;
