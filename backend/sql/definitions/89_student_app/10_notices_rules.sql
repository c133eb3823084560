-- The in-app notices (collection notifications) a signed-in person reads as their own.
--
-- Every account reads the notices addressed to its own account (userUid). A student also reads the notices written
-- for their student record before it had an app account (studentId theirs, no userUid). Staff notices about a
-- student (a mark change, a deleted or refunded payment) carry the student's studentId but are addressed to the staff
-- member (userUid and monitorUid theirs), so a student never reads them.

DROP POLICY IF EXISTS sefta_notices_read_own ON public.sefta_documents;
CREATE POLICY sefta_notices_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'notifications'
         AND (data ->> 'userUid' = (SELECT auth.uid()::text)
              OR (data ->> 'studentId' = (SELECT sefta_private.caller_student_id())
                  AND coalesce(data ->> 'userUid', '') = ''
                  AND coalesce(data ->> 'monitorUid', '') = '')));
