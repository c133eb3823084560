-- Receipt numbers of tuition payments are allocated by the server under a uniqueness constraint: one row per
-- (school, number) ever handed out, kept when a payment is later deleted, so a number is never issued twice in a
-- school. Numbers already stored on payments are registered first (where legacy data holds one number twice, the
-- first payment keeps the row; the others stay as they are and are never issued again).
CREATE TABLE IF NOT EXISTS sefta_private.tuition_receipt_numbers (
  school_id      text        NOT NULL,
  receipt_number text        NOT NULL,
  payment_path   text        NOT NULL,
  issued_at      timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (school_id, receipt_number)
);

INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_number, payment_path)
SELECT coalesce(d.data ->> 'schoolId', ''), btrim(d.data ->> 'receiptNumber'), d.path
  FROM public.sefta_documents d
 WHERE d.collection_path = 'tuition_payments'
   AND coalesce(btrim(d.data ->> 'receiptNumber'), '') <> ''
 ORDER BY d.created_at, d.document_id
ON CONFLICT DO NOTHING;

-- A school's payments are read by school (the receipt search, the counts), a student's by student (receipts,
-- history).
CREATE INDEX IF NOT EXISTS sefta_documents_tuition_payments_school_idx
  ON public.sefta_documents ((data ->> 'schoolId'))
  WHERE collection_path = 'tuition_payments';
CREATE INDEX IF NOT EXISTS sefta_documents_tuition_payments_student_idx
  ON public.sefta_documents ((data ->> 'studentId'))
  WHERE collection_path = 'tuition_payments';
