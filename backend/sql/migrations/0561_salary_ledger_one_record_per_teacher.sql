-- The teacher synchronisation of the salary ledger could record one teacher account twice for one owner and school
-- (two synchronisations at once each wrote a record). It now runs under a lock per owner, account and school and
-- takes the record that exists; this mends the records written before: per owner, account (teacherUid, else userUid)
-- and school the oldest live record stays, the payments of the others move to it (nothing paid is lost; two payments
-- of one month then show side by side under the one teacher, for the accounts department to settle), and the others
-- go.

CREATE TEMPORARY TABLE salary_teacher_duplicates ON COMMIT DROP AS
WITH synced AS (
  SELECT d.document_id,
         d.data ->> 'investorKey' AS owner_key,
         btrim(coalesce(nullif(btrim(coalesce(d.data ->> 'teacherUid', '')), ''), d.data ->> 'userUid', '')) AS account,
         btrim(coalesce(d.data ->> 'schoolId', '')) AS school,
         row_number() OVER (PARTITION BY d.data ->> 'investorKey',
                                         btrim(coalesce(nullif(btrim(coalesce(d.data ->> 'teacherUid', '')), ''), d.data ->> 'userUid', '')),
                                         btrim(coalesce(d.data ->> 'schoolId', ''))
                            ORDER BY d.created_at, d.document_id) AS rank,
         first_value(d.document_id) OVER (PARTITION BY d.data ->> 'investorKey',
                                                       btrim(coalesce(nullif(btrim(coalesce(d.data ->> 'teacherUid', '')), ''), d.data ->> 'userUid', '')),
                                                       btrim(coalesce(d.data ->> 'schoolId', ''))
                                          ORDER BY d.created_at, d.document_id) AS keeper
    FROM public.sefta_documents d
   WHERE d.collection_path = 'teacher_salary_teachers'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data ->> 'investorKey', '') <> ''
     AND btrim(coalesce(nullif(btrim(coalesce(d.data ->> 'teacherUid', '')), ''), d.data ->> 'userUid', '')) <> ''
     AND btrim(coalesce(d.data ->> 'schoolId', '')) <> ''
)
SELECT document_id, owner_key, keeper FROM synced WHERE rank > 1;

UPDATE public.sefta_documents p
   SET data = p.data || jsonb_build_object('teacherId', dup.keeper,
                                           'updatedAt', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')),
       updated_at = clock_timestamp()
  FROM salary_teacher_duplicates dup
 WHERE p.collection_path = 'teacher_salary_payments'
   AND p.data ->> 'investorKey' = dup.owner_key
   AND p.data ->> 'teacherId' = dup.document_id;

DELETE FROM public.sefta_documents d
 USING salary_teacher_duplicates dup
 WHERE d.collection_path = 'teacher_salary_teachers' AND d.document_id = dup.document_id;
