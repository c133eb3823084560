-- Receipt numbers are unique per school and academic year (August to July, "2025-2026", the year of the payment's
-- day), no longer per school for ever: a school's 90,000 five-digit numbers would otherwise run out after a few
-- years of instalments, and finding a free one grew slower as they filled. The numbers already issued keep their
-- rows, each filed under the academic year of its payment's stored day (else of the day it was issued), so a new
-- number never repeats one issued in the same school and year; the receipt search asks the year when one number
-- was issued in several years.
ALTER TABLE sefta_private.tuition_receipt_numbers ADD COLUMN IF NOT EXISTS receipt_year text;

UPDATE sefta_private.tuition_receipt_numbers r
   SET receipt_year = y.first_year::text || '-' || (y.first_year + 1)::text
  FROM (SELECT r2.school_id, r2.receipt_number,
               CASE WHEN m.month >= 8 THEN m.year ELSE m.year - 1 END AS first_year
          FROM sefta_private.tuition_receipt_numbers r2
          LEFT JOIN public.sefta_documents d ON d.path = r2.payment_path
          CROSS JOIN LATERAL (
            SELECT CASE WHEN d.data ->> 'paymentDate' ~ '^\d{4}-(0[1-9]|1[0-2])-'
                        THEN substr(d.data ->> 'paymentDate', 1, 4)::integer
                        ELSE extract(year FROM coalesce(d.created_at, r2.issued_at) AT TIME ZONE 'Asia/Baghdad')::integer END AS year,
                   CASE WHEN d.data ->> 'paymentDate' ~ '^\d{4}-(0[1-9]|1[0-2])-'
                        THEN substr(d.data ->> 'paymentDate', 6, 2)::integer
                        ELSE extract(month FROM coalesce(d.created_at, r2.issued_at) AT TIME ZONE 'Asia/Baghdad')::integer END AS month) m
         WHERE r2.receipt_year IS NULL) y
 WHERE r.school_id = y.school_id AND r.receipt_number = y.receipt_number AND r.receipt_year IS NULL;

ALTER TABLE sefta_private.tuition_receipt_numbers ALTER COLUMN receipt_year SET NOT NULL;
ALTER TABLE sefta_private.tuition_receipt_numbers DROP CONSTRAINT IF EXISTS tuition_receipt_numbers_pkey;
ALTER TABLE sefta_private.tuition_receipt_numbers ADD PRIMARY KEY (school_id, receipt_year, receipt_number);

-- One row per school and academic year: how many numbers of the year were handed out and the year's secret key,
-- from which the n-th number is worked out (a keyed permutation of the 90,000 numbers, so consecutive payments get
-- unrelated numbers and none repeats). The payment locks the row until it commits: numbers follow without gaps or
-- retries, whatever the school already holds.
CREATE TABLE IF NOT EXISTS sefta_private.tuition_receipt_counters (
  school_id    text    NOT NULL,
  receipt_year text    NOT NULL,
  issued       integer NOT NULL DEFAULT 0 CHECK (issued BETWEEN 0 AND 90000),
  draw_key     bytea   NOT NULL,
  PRIMARY KEY (school_id, receipt_year)
);

-- The receiving accountants of a school's owner are looked up by the owner's key, whatever the system holds.
CREATE INDEX IF NOT EXISTS sefta_documents_accountants_investor_idx
  ON public.sefta_documents ((btrim(coalesce(data ->> 'investorKey', ''))))
  WHERE collection_path = 'ostrel_accountants';

-- The allocation takes the academic year now.
DROP FUNCTION IF EXISTS sefta_private.tuition_allocate_receipt(text, text);
