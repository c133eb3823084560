-- The project's storage buckets, inserted when missing (runs unchanged on a hosted project). Their
-- access rules are definitions/31_storage.

INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
VALUES ('school-pdf-templates-v1', 'school-pdf-templates-v1', false, 26214400, ARRAY['application/pdf']),
       ('school-notice-images', 'school-notice-images', false, 10485760,
        ARRAY['image/png', 'image/jpeg', 'image/webp', 'image/gif']),
       ('sefta-updates', 'sefta-updates', true, NULL, NULL)
ON CONFLICT (id) DO NOTHING;
