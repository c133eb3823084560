-- The notices a monitor writes to students of a followed school (type monitorNotice). The monitor's session inserts
-- them itself, so the rule checks every row: written by the caller as a monitor (sentByUid theirs, senderRole
-- monitor), unread, to a school the monitor follows, and addressed to a live student of that school with the
-- student's own account uid (or none), so a monitor cannot put a notice into any other account's list. Nothing
-- else about notices can be written by a monitor; they read what is addressed to them (10_notices_rules.sql).

CREATE OR REPLACE FUNCTION sefta_private.monitor_notice_addresses_student(p_data jsonb) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN EXISTS (
    SELECT 1 FROM public.sefta_documents s
     WHERE s.path = 'students/' || (p_data ->> 'studentId')
       AND s.data ->> 'schoolId' = p_data ->> 'schoolId'
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
       AND btrim(coalesce(s.data ->> 'userUid', '')) = btrim(coalesce(p_data ->> 'userUid', '')));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.monitor_notice_addresses_student(jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.monitor_notice_addresses_student(jsonb) TO authenticated;

DROP POLICY IF EXISTS sefta_monitor_notices_insert ON public.sefta_documents;
CREATE POLICY sefta_monitor_notices_insert ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'notifications'
              AND (SELECT sefta_private.caller_role()) = 'monitor'
              AND data ->> 'type' = 'monitorNotice'
              AND data ->> 'senderRole' = 'monitor'
              AND data ->> 'sentByUid' = (SELECT auth.uid()::text)
              AND data -> 'isRead' = 'false'::jsonb
              AND coalesce(data ->> 'monitorUid', '') = ''
              AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[])
              AND length(coalesce(data ->> 'title', '')) <= 300
              AND length(coalesce(data ->> 'message', '')) <= 4000
              AND sefta_private.monitor_notice_addresses_student(data));

-- A monitor reads back the notices they sent themselves (the write's own answer needs it too).
DROP POLICY IF EXISTS sefta_monitor_notices_read_sent ON public.sefta_documents;
CREATE POLICY sefta_monitor_notices_read_sent ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'notifications'
         AND data ->> 'type' = 'monitorNotice'
         AND data ->> 'sentByUid' = (SELECT auth.uid()::text));
