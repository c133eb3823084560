-- The grade levels and sections have their own rules now (definitions/75_grades): the interim read rule
-- the student register carried for them goes.
DROP POLICY IF EXISTS sefta_register_read_school_structure ON public.sefta_documents;
