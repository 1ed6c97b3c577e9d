# firmware images: added with the upload
