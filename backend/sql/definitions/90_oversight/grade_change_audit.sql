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
