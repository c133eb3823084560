-- The refunds of a payment are read on every refund, edit and deletion of it (under the student's lock): by the
-- paymentId they name.
CREATE INDEX IF NOT EXISTS sefta_documents_tuition_refunds_payment_idx
  ON public.sefta_documents ((data ->> 'paymentId'))
  WHERE collection_path = 'tuition_payment_refunds';
